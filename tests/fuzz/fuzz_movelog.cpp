// Fuzz target: the move log reader, the one parser of text that anyone can
// edit (undo, and every run over an earlier log, read it back).
//  1. Any bytes, as a line and as a whole log, never crash the reader, and
//     what it reads back obeys the format's own rules.
//  2. A log written by the run's writers (output.h, movelog.h) from fuzzed
//     paths, numbers, reasons and records reads back as exactly the moves
//     written, also when a kill cut it anywhere and with Windows line ends.
//  3. Any bytes decoded as the program decodes every text file it reads.
#include "log/movelog.h"
#include "planner/output.h"
#include "planner/state.h"
#include "platform/textfile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A property that failed is named before the crash that libFuzzer reports.
#define check(ok) checked((ok), #ok, __LINE__)
void checked(bool ok, const char *what, int line) {
  if (ok)
    return;
  std::fprintf(stderr, "fuzz_movelog.cpp:%d: failed: %s\n", line, what);
  std::abort();
}

// 1. Arbitrary text.
void anytext(const std::string &text) {
  const movelog::logread r = movelog::readmoves(text);
  int last = 0;
  for (const movelog::moved &m : r.moves) {
    check(!m.file.empty() && m.disc > 0 && m.count >= 0);
    check(m.line > last); // in the order of the log, one move per line
    last = m.line;
    check(m.recorded ||
          (m.device == 0 && m.id == 0 && m.bytes == 0 && m.mtime == platform::filetime{}));
  }
  if (r.mode == movelog::logmode::move)
    check(r.plan.empty() && r.root.empty());

  // Each line alone: what parselogline makes of it is what readmoves makes
  // of it below a disc header.
  std::size_t at = 0;
  for (int lines = 0; at < text.size() && lines < 64; ++lines) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const movelog::entry e = movelog::parselogline(line);
    if (e.kind == movelog::kind::discheader)
      check(e.disc > 0);
    if (e.kind == movelog::kind::file)
      check(!e.path.empty() && e.count >= 0);
    const movelog::logread one = movelog::readmoves("Disc 7:\n" + line + "\n");
    if (e.kind == movelog::kind::file) {
      check(one.problem.empty() && one.moves.size() == 1);
      check(one.moves[0].file == e.path && one.moves[0].disc == 7 && one.moves[0].line == 2 &&
            one.moves[0].count == e.count);
    } else {
      check(one.moves.empty());
    }
  }
}

// 2. Writer to reader.

// A text without line ends: a path, a reason, a plan, as the program has
// them (the walk leaves out names with a line break).
std::string field(FuzzedDataProvider &in, std::size_t most) {
  std::string s = in.ConsumeRandomLengthString(most);
  std::string out;
  for (char c : s)
    if (c != '\n')
      out += c;
  return out;
}

// A full path as the walk gives it: the root as the system reports it (Linux
// or Windows form), a separator, the rest.
std::string fullpath(FuzzedDataProvider &in) {
  const std::string root = in.ConsumeBool() ? "/" : "C:\\";
  return root + field(in, 64);
}

// What the writers were asked to write about one file.
struct written {
  std::string file;
  int disc = 0;
  long count = 0;
  std::size_t line = 0;                         // index of its file line
  bool failed = false;                          // a "not moved" line follows (at line + 1)
  bool recorded = false;                        // a "linked" or "copied" line follows (at line + 1)
  std::uint64_t device = 0;                     // of a link
  std::uint64_t id = 0;                         // of a link
  std::int64_t bytes = 0;                       // of a copy
  platform::filetime mtime;                     // of a copy
  std::uint64_t origindevice = 0, originid = 0; // of a copy: its original
};

std::size_t linesof(const std::ostringstream &s) {
  std::size_t n = 0;
  for (char c : s.str())
    n += c == '\n';
  return n;
}

void roundtrip(FuzzedDataProvider &in) {
  const auto mode = static_cast<movelog::logmode>(in.ConsumeIntegralInRange<int>(0, 2));
  std::ostringstream log;
  runstate st;
  st.myfile = &log;
  const char *notdoneline = nullptr;
  if (mode != movelog::logmode::move)
    notdoneline = mode == movelog::logmode::copy ? movelog::notcopied : movelog::notlinked;

  std::string plan, root;
  if (mode != movelog::logmode::move) {
    // The plan is the program's own option words; the root is a full path.
    plan = field(in, 32);
    if (plan.find(movelog::rootword) != std::string::npos)
      return;
    root = fullpath(in);
    log << movelog::headerline(mode, plan, root) << std::endl;
  }

  std::vector<written> made;
  const int discs = in.ConsumeIntegralInRange<int>(0, 4);
  for (int d = 0; d < discs; ++d) {
    st.disc = in.ConsumeIntegralInRange<int>(1, INT_MAX);
    discheader(st);
    const int count = in.ConsumeIntegralInRange<int>(0, 6);
    for (int f = 0; f < count; ++f) {
      written w;
      w.file = fullpath(in);
      w.disc = st.disc;
      st.counter = in.ConsumeIntegralInRange<int>(0, INT_MAX);
      w.count = st.counter;
      w.line = linesof(log);
      files r;
      r.file = std::string_view(w.file); // w outlives the writing
      r.size = static_cast<double>(in.ConsumeIntegral<std::uint64_t>());
      logline(st, r);
      const int outcome = in.ConsumeIntegralInRange<int>(0, 2);
      if (outcome == 1) {
        w.failed = true;
        notmovedline(st, notdoneline, field(in, 32));
      } else if (outcome == 2 && mode == movelog::logmode::link) {
        w.recorded = true;
        w.device = in.ConsumeIntegral<std::uint64_t>();
        w.id = in.ConsumeIntegral<std::uint64_t>();
        log << movelog::linkedline(w.device, w.id) << '\n';
      } else if (outcome == 2 && mode == movelog::logmode::copy) {
        w.recorded = true;
        w.bytes = in.ConsumeIntegralInRange<std::int64_t>(0, INT64_MAX);
        // Any time a file system may give, beyond 2262 too.
        w.mtime.sec = in.ConsumeIntegralInRange<std::int64_t>(-INT64_MAX, INT64_MAX);
        w.mtime.nsec = in.ConsumeIntegralInRange<std::int32_t>(0, 999999999);
        w.origindevice = in.ConsumeIntegral<std::uint64_t>();
        w.originid = in.ConsumeIntegral<std::uint64_t>();
        log << movelog::copiedline(w.bytes, w.mtime, w.origindevice, w.originid) << '\n';
      }
      made.push_back(w);
    }
    st.size = static_cast<double>(in.ConsumeIntegral<std::uint64_t>());
    disctotals(st);
  }
  st.toobig = in.ConsumeIntegralInRange<int>(0, INT_MAX);
  st.notmoved = in.ConsumeIntegralInRange<int>(0, INT_MAX);
  st.skipped = in.ConsumeIntegralInRange<int>(0, INT_MAX);
  for (int s = in.ConsumeIntegralInRange<int>(0, 2); s > 0; --s) {
    // A folder's bytes are whole and, as the reader takes them, below 2^53.
    const double bytes =
        static_cast<double>(in.ConsumeIntegralInRange<std::uint64_t>(0, (1ULL << 53) - 1));
    st.splits.push_back({fullpath(in), bytes});
  }
  finalsummary(st);
  check(logok(st));

  // The lines as written, then the log as this system or Windows ends them.
  std::vector<std::string> lines;
  {
    const std::string text = log.str();
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    check(at == text.size());
  }
  const std::string eol = in.ConsumeBool() ? "\r\n" : "\n";
  // The reader takes a carriage return at a line's end for half of a Windows
  // line end; a root that holds one (a Linux folder may) is refused by every
  // run before its log is written, so no log of ours has it.
  if (eol == "\n" && !root.empty() && root.back() == '\r')
    return;
  std::string text;
  std::vector<std::size_t> ends; // where each line, its line end included, ends
  for (const std::string &l : lines) {
    text += l + eol;
    ends.push_back(text.size());
  }

  // Read back whole, and cut by a kill anywhere: a line counts only once its
  // line end is written.
  const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(0, text.size());
  for (std::size_t length : {text.size(), cut}) {
    const auto complete = [&](std::size_t line) { return ends[line] <= length; };
    const movelog::logread r = movelog::readmoves(text.substr(0, length));
    check(r.problem.empty());
    const bool headed = mode != movelog::logmode::move && complete(0);
    check(r.mode == (headed ? mode : movelog::logmode::move));
    check(r.plan == (headed ? plan : "") && r.root == (headed ? root : ""));
    std::size_t k = 0;
    for (const written &w : made) {
      if (!complete(w.line) || (w.failed && complete(w.line + 1)))
        continue;
      check(k < r.moves.size());
      const movelog::moved &m = r.moves[k++];
      check(m.file == w.file && m.disc == w.disc && m.count == w.count);
      check(m.line == static_cast<int>(w.line) + 1);
      const bool recorded = w.recorded && complete(w.line + 1);
      check(m.recorded == recorded);
      if (recorded)
        check(m.device == w.device && m.id == w.id && m.bytes == w.bytes && m.mtime == w.mtime);
      if (recorded && mode == movelog::logmode::copy)
        check(m.origin && m.origindevice == w.origindevice && m.originid == w.originid);
    }
    check(k == r.moves.size());
  }
}

// 3. Any bytes as an editor may have saved them, through the one decoder
//    of text files: every CR of a CR LF goes (a CR alone stays), a UTF-8
//    byte order mark changes nothing, and the text reads as any text does.
void decoded(const std::string &bytes) {
  std::string text = bytes;
  const platform::textinfo info = platform::decodetext(text);
  check(info.whole <= bytes.size());
  if (info.form == platform::textform::utf8) {
    std::string plain;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n')
        plain += bytes[i];
    check(text == plain);
    check(info.whole == (bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n') + 1));
    std::string marked = "\xEF\xBB\xBF" + bytes;
    check(platform::decodetext(marked).form == platform::textform::utf8bom);
    check(marked == text);
  }
  anytext(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  anytext(std::string(reinterpret_cast<const char *>(data), size));
  decoded(std::string(reinterpret_cast<const char *>(data), size));
  FuzzedDataProvider in(data, size);
  roundtrip(in);
  return 0;
}
