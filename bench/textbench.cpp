// Benchmark binary: the one reader of text files on a move log of a million
// lines, against reading the log's moves, in each form a log comes in (as
// discmix writes it on Linux, with CR LF as on Windows, with a byte order
// mark, as UTF-16), read as undo reads it. Prints the median of five rounds
// of each.
#include "log/movelog.h"
#include "platform/platform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The seconds `f` takes, median of five rounds, each given a fresh `text`.
double timed(const std::string &text, const std::function<void(std::string &)> &f) {
  std::vector<double> rounds;
  for (int k = 0; k < 5; ++k) {
    std::string s = text;
    const auto start = std::chrono::steady_clock::now();
    f(s);
    rounds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return median(rounds);
}

} // namespace

int main(int argc, char **argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::string log = "Disc 1:\n";
  for (long i = 0; i < lines; ++i)
    log += "/srv/photos/2019/album" + std::to_string(i % 997) + "/IMG_" + std::to_string(i) +
           ".jpg : " + std::to_string(1000 + i * 7 % 900000) + " : " + std::to_string(i + 1) + "\n";
  std::string crlf;
  for (char c : log)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string utf16 = "\xFF\xFE";
  for (char c : crlf) {
    utf16 += c;
    utf16 += '\0';
  }
  struct form {
    const char *name;
    std::string bytes;
  };
  const form forms[] = {
      {"as written on Linux", log},
      {"CR LF, as written on Windows", crlf},
      {"a byte order mark", "\xEF\xBB\xBF" + log},
      {"UTF-16 LE", utf16},
  };
  std::printf("%ld lines, %zu bytes\n", lines + 1, log.size());
  for (const form &f : forms) {
    const double decode = timed(f.bytes, [](std::string &s) { platform::decodetext(s); });
    std::string text = f.bytes;
    platform::decodetext(text);
    // As undo reads a move log: each move handed over, none kept.
    std::size_t n = 0;
    const double read = timed(text, [&n](std::string &s) {
      movelog::readmoves(s, [&n](const movelog::moved &, std::string_view) { ++n; });
    });
    std::printf("%-30s decode %7.1f ms  readmoves %7.1f ms  decode/readmoves %.3f\n", f.name,
                decode * 1000, read * 1000, decode / read);
  }
  return 0;
}
