// Linux implementation of the platform layer's process and console calls:
// signals, the terminal's escapes, its size and its raw mode for one key.
#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

void startup() {
  // A reader that went away (discmix ROOT | head) gives EPIPE on the next
  // write, which the streams take as a failed write; the run goes on.
  ::signal(SIGPIPE, SIG_IGN);
}

bool ownsconsole() {
  return false;
}

void clearconsole() {
  std::fflush(stdout);
  // Standard output stays what it was at start; asked once.
  static const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  if (!terminal)
    return;
  // Home and clear the screen. The scroll-back stays: it holds what was said
  // before (the skipped entries, the totals of the discs before).
  std::fputs("\033[H\033[2J", stdout);
  std::fflush(stdout);
}

void pausekey() {
  if (!::isatty(STDIN_FILENO))
    return;
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  struct termios saved;
  bool raw = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    struct termios t = saved;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  char c;
  while (::read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
  }
  if (raw)
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

bool outputisconsole() {
  return ::isatty(STDOUT_FILENO) != 0;
}

int consolewidth() {
  struct winsize ws;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    return ws.ws_col;
  return 80;
}

} // namespace platform
