// Windows implementation of the platform layer's process and console calls:
// the console's code page, the wide command line, clearing and the key prompt
// done with console calls rather than by starting "cls" or "pause".
#include "platform/console.h"
#include "platform/wintext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <streambuf>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

namespace platform {

namespace {

UINT savedcp = 0;

void restorecp() {
  if (savedcp != 0)
    SetConsoleOutputCP(savedcp);
}

bool isconsole(DWORD which) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// A standard stream that is a console, written as UTF-16 text. The bytes the
// program writes are UTF-8; a console shown through the narrow calls takes
// them in its code page, and some consoles (Wine's in a UTF-8 terminal among
// them) show each byte as a character even with the UTF-8 code page set.
struct consolebuf : std::streambuf {
  explicit consolebuf(HANDLE out) : h(out) { setp(bytes, bytes + sizeof bytes); }

  int_type overflow(int_type c) override {
    if (!writeout())
      return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return writeout() ? 0 : -1; }

  // Writes every whole UTF-8 sequence held and keeps a sequence cut by the
  // end of the buffer for the next write; false when the console refuses.
  bool writeout() {
    const int held = static_cast<int>(pptr() - pbase());
    int whole = held;
    for (int back = 1; back <= 3 && back <= held; ++back) {
      const unsigned char c = static_cast<unsigned char>(bytes[held - back]);
      if ((c & 0xC0) == 0x80)
        continue; // a continuation byte: look further back for its lead
      const int need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (need > back)
        whole = held - back;
      break;
    }
    bool ok = true;
    if (whole > 0) {
      // A byte that is not UTF-8 shows as U+FFFD, as the conversion gives it.
      const int n = MultiByteToWideChar(CP_UTF8, 0, bytes, whole, text, sizeof bytes);
      for (int at = 0; ok && at < n;) {
        DWORD done = 0;
        ok = WriteConsoleW(h, text + at, static_cast<DWORD>(n - at), &done, nullptr) && done > 0;
        at += static_cast<int>(done);
      }
    }
    std::memmove(bytes, bytes + whole, static_cast<std::size_t>(held - whole));
    setp(bytes, bytes + sizeof bytes);
    pbump(held - whole);
    return ok;
  }

  HANDLE h;
  char bytes[4096];
  wchar_t text[4096]; // UTF-16 never takes more units than UTF-8 takes bytes
};

// A standard stream that is no console (a pipe, a file, NUL), written from a
// buffer of its own with WriteFile. Through the C runtime each byte went out
// by a write of its own, and each write asked whether the handle is a
// console (under Wine a round trip to its server: a few for every file a
// run moves). The bytes are those the runtime's text streams write: "\n"
// becomes "\r\n". Flushed as the runtime's stream was: by std::flush and
// std::endl, by every write where the stream is unit-buffered (std::cerr),
// and at exit.
struct textbuf : std::streambuf {
  explicit textbuf(HANDLE out) : h(out) { setp(bytes, bytes + sizeof bytes); }

  int_type overflow(int_type c) override {
    if (!writeout())
      return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return writeout() ? 0 : -1; }

  // Writes every byte held; false when the handle refuses (a reader gone).
  bool writeout() {
    const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
    std::size_t n = 0;
    for (std::size_t i = 0; i < held; ++i) {
      if (bytes[i] == '\n')
        text[n++] = '\r';
      text[n++] = bytes[i];
    }
    setp(bytes, bytes + sizeof bytes);
    for (std::size_t at = 0; at < n;) {
      DWORD done = 0;
      if (!WriteFile(h, text + at, static_cast<DWORD>(n - at), &done, nullptr) || done == 0)
        return false;
      at += done;
    }
    return true;
  }

  HANDLE h;
  char bytes[8192];
  char text[2 * sizeof bytes]; // every byte, a line end as two
};

// Returns true when the process that started this one is a Windows program
// that still runs (Explorer, for a program started from its icon or a drop).
// Under Wine a program started from a Unix shell has none.
bool windowsparent() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE)
    return true; // cannot tell: keep the window open, as before
  const DWORD me = GetCurrentProcessId();
  DWORD parent = 0;
  bool alive = false;
  PROCESSENTRY32W e;
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
    if (e.th32ProcessID == me)
      parent = e.th32ParentProcessID;
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); parent != 0 && more; more = Process32NextW(snap, &e))
    if (e.th32ProcessID == parent)
      alive = true;
  CloseHandle(snap);
  return alive;
}

} // namespace

void startup() {
  static bool done = false;
  if (done)
    return;
  done = true;
  // The program writes UTF-8. A console shows it once its output code page
  // is UTF-8 (given back at exit: the console may be the shell's); a pipe or
  // a file gets the bytes as they are. A reader that went away gives failed
  // writes here, never a signal.
  if (isconsole(STD_OUTPUT_HANDLE) || isconsole(STD_ERROR_HANDLE)) {
    const UINT cp = GetConsoleOutputCP();
    if (cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      savedcp = cp;
      std::atexit(restorecp);
    }
  }
  // The streams' buffers live to the end of the process: the streams are
  // flushed at its exit, after every object of ours is gone.
  // A stream that is no console and that the process has (a program
  // started from its icon may have none) gets a buffer of its own.
  auto buffered = [](DWORD which) -> std::streambuf * {
    HANDLE h = GetStdHandle(which);
    if (isconsole(which))
      return new consolebuf(h);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_UNKNOWN)
      return nullptr;
    return new textbuf(h);
  };
  if (std::streambuf *b = buffered(STD_OUTPUT_HANDLE))
    std::cout.rdbuf(b);
  if (std::streambuf *b = buffered(STD_ERROR_HANDLE))
    std::cerr.rdbuf(b);
}

std::vector<std::string> utf8args(int argc, wchar_t **argv) {
  std::vector<std::string> args(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i)
    win::toutf8(argv[i], std::wcslen(argv[i]), args[static_cast<std::size_t>(i)]);
  return args;
}

bool ownsconsole() {
  // A console shared with the shell that started us lists two processes or
  // more. One made for us alone closes with us when a Windows program (the
  // Explorer) started us; under Wine, started from a Unix terminal, it is
  // that terminal and stays.
  DWORD list[2];
  return GetConsoleProcessList(list, 2) == 1 && windowsparent();
}

void clearconsole() {
  std::cout.flush();
  std::fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Not a console (a pipe or a file): nothing to clear, nothing written.
  if (!GetConsoleScreenBufferInfo(out, &info))
    return;
  // The window's rows alone, not the whole buffer as "cls" clears it: what
  // scrolled above the window (the skipped entries, the totals of the discs
  // before) stays to be read.
  const SHORT top = info.srWindow.Top;
  const DWORD width = static_cast<DWORD>(info.dwSize.X);
  DWORD written;
  for (SHORT row = top; row <= info.srWindow.Bottom; ++row) {
    const COORD at = {0, row};
    FillConsoleOutputCharacterW(out, L' ', width, at, &written);
    FillConsoleOutputAttribute(out, info.wAttributes, width, at, &written);
  }
  SetConsoleCursorPosition(out, COORD{0, top});
}

void pausekey() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  // Only an interactive console can answer; a pipe, a file or NUL cannot.
  if (!GetConsoleMode(in, &mode))
    return;
  // What "pause" does, without starting a process: keys pressed before the
  // question do not answer it.
  std::cout << "Press any key to continue . . . " << std::flush;
  FlushConsoleInputBuffer(in);
  for (;;) {
    INPUT_RECORD r;
    DWORD n = 0;
    if (!ReadConsoleInputW(in, &r, 1, &n) || n == 0)
      break;
    if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown)
      break;
  }
  std::cout << "\n" << std::flush;
}

bool outputisconsole() {
  return isconsole(STD_OUTPUT_HANDLE);
}

int consolewidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) && info.dwSize.X > 0)
    return info.dwSize.X;
  return 80;
}

} // namespace platform
