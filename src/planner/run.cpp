#include "planner/run.h"

#include "catalogue/walk.h"
#include "common/errors.h"
#include "linkcopy/modes.h"
#include "lists/lists.h"
#include "plan/preview.h"
#include "planner/movelog.h"
#include "planner/output.h"
#include "planner/state.h"
#include "planner/sweep.h"
#include "platform/platform.h"
#include "relocation/move.h"
#include "units/planrun.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>
#include <unordered_set>

bool cmp(const files &a, const files &b) {
  if (a.size != b.size)
    return a.size > b.size;
  // Equal sizes go by path, the separator counted as '/', so that one tree
  // gives one plan on every platform and in every run. Every path begins
  // with the root, so this is the order of the paths below it.
  const std::size_t n = std::min(a.file.size(), b.file.size());
  // Paths of one folder share a long start: it is passed eight bytes at a
  // time, and only the first byte that differs is weighed.
  const char *x = a.file.data(), *y = b.file.data();
  std::size_t i = 0;
  for (std::uint64_t p, q; i + 8 <= n; i += 8) {
    std::memcpy(&p, x + i, 8);
    std::memcpy(&q, y + i, 8);
    if (p != q)
      break;
  }
  while (i < n && x[i] == y[i])
    ++i;
  if (i < n) {
    unsigned char c = static_cast<unsigned char>(x[i]);
    unsigned char d = static_cast<unsigned char>(y[i]);
    if (c == static_cast<unsigned char>(platform::sep))
      c = '/';
    if (d == static_cast<unsigned char>(platform::sep))
      d = '/';
    return c < d;
  }
  return a.file.size() < b.file.size();
}

runstate startstate(const runrequest &req) {
  runstate st;
  st.root = curdir;
  if (req.media) {
    st.media = true;
    st.dvd = static_cast<double>(req.media->sectors) * sectorbytes;
  } else {
    st.dvd = req.dvd;
  }
  return st;
}

int anotherdiscmix(const std::string &where) {
  std::cerr << "discmix: another discmix is working on " << escaped(where)
            << "; nothing was touched" << std::endl;
  return 1;
}

void sortcatalogue() {
  // Through a lambda, so that the comparison is inlined into the sort.
  const auto before = [](const files &a, const files &b) { return cmp(a, b); };
  // A large catalogue is parted at its middle record first, every record
  // before it coming before every one after it, and the two halves are
  // sorted side by side in place: the same order (no two records are
  // equal), no second array.
  if (v.size() >= 100000 && std::thread::hardware_concurrency() >= 2) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end(), before);
    std::thread upper([&] { std::sort(mid, v.end(), before); });
    std::sort(v.begin(), mid, before);
    upper.join();
    return;
  }
  std::sort(v.begin(), v.end(), before);
}

namespace {

// How many files that the move log `text` shows as moved still lie in their
// disc folders below `root`; 0 for a log that is no move log.
int stillondiscs(const std::string &text, const platform::folder &root) {
  const movelog::logread r = movelog::readmoves(text);
  if (!r.problem.empty())
    return 0;
  int still = 0;
  // A folder that is gone (the log of an undone run) is looked for once, not
  // once a file; the files of one that stands are measured in it. Nothing is
  // moved here.
  std::unordered_set<std::string> gone;
  for (const movelog::moved &m : r.moves) {
    const placement p = placefile(curdir, m.file, m.disc, platform::sep);
    if (!p.ok)
      continue;
    // The destination below the root: its folder and its name.
    const std::size_t start = curdir.back() == platform::sep ? curdir.size() : curdir.size() + 1;
    const std::string rel = p.destination.substr(start);
    const std::size_t cut = rel.rfind(platform::sep);
    std::string dirrel = rel.substr(0, cut);
    if (gone.count(dirrel) != 0)
      continue;
    platform::folder dir;
    if (platform::holdbelow(root, dirrel, dir)) {
      gone.insert(std::move(dirrel));
      continue;
    }
    platform::entryinfo info;
    if (!platform::measureat(dir, rel.substr(cut + 1), info) &&
        info.type == platform::entryinfo::file)
      ++still;
  }
  return still;
}

} // namespace

int split(const char *given, const std::error_code &rootec, const runrequest &req) {
  // A root that cannot be entered must never turn into a walk of whatever
  // folder the program was started in.
  if (rootec) {
    std::cerr << "Cannot enter the folder " << given << ": " << rootec.message() << std::endl;
    return 1;
  }
  // The root as the system reports it: relative roots, trailing separators and
  // links in the path then match the start of every catalogued path.
  if (std::error_code ec = platform::currentdir(curdir)) {
    std::cerr << "Cannot tell the full path of the folder " << given << ": " << ec.message()
              << std::endl;
    return 1;
  }

  // A root that can be entered but not listed would look empty.
  {
    std::error_code ec;
    platform::listing *l = platform::openlisting(".", ec);
    if (l == nullptr) {
      std::cerr << "Cannot list the folder " << escaped(curdir) << ": " << ec.message()
                << std::endl;
      return 1;
    }
    platform::closelisting(l);
  }
  // Every move resolves its folders from the root held here.
  movecontext mc;
  if (std::error_code ec = startmoves(mc)) {
    std::cerr << "Cannot open the folder " << escaped(curdir) << ": " << ec.message() << std::endl;
    return 1;
  }
  // Links and copies leave the originals alone: their own sequence, with
  // the same walk, plan and log writer.
  if (!req.dryrun && req.mode != runmode::move)
    return makediscs(req, mc);
  const std::string logpath =
      curdir + (curdir.back() == platform::sep ? "" : std::string(1, platform::sep)) + logname;

  // The log is opened (never emptied yet) and locked before the walk, so
  // that a second discmix on this root refuses before it touches anything.
  // A dry run only reads it, if there is one.
  platform::logfile log;
  std::set<std::string> walkleaveout;
  if (std::error_code ec = platform::openlog(mc.root, logname, !req.dryrun, log)) {
    if (ec == discmixerr::log_locked)
      return anotherdiscmix(curdir);
    if (!(req.dryrun && ec == std::errc::no_such_file_or_directory)) {
      // No move may happen unrecorded, so nothing moves at all.
      std::cerr << "Cannot create the move log " << escaped(logpath) << ": " << ec.message()
                << "; nothing was moved" << std::endl;
      return 1;
    }
  }
  if (log.open()) {
    // The log of an earlier run whose files still lie in their disc folders
    // is the only record that takes them back: it is never emptied.
    std::string text;
    if (std::error_code ec = platform::readlog(log, text)) {
      std::cerr << "Cannot read the move log " << escaped(logpath) << ": " << ec.message()
                << "; nothing was moved" << std::endl;
      return 1;
    }
    walkleaveout = linkeddiscs(text);
    if (const int still =
            req.dryrun && req.mode != runmode::move ? 0 : stillondiscs(text, mc.root)) {
      std::cerr << "discmix: " << escaped(logpath) << " records an earlier run whose " << still
                << (still == 1 ? " file is" : " files are")
                << " still in the disc folders; 'discmix --undo " << escaped(curdir)
                << "' takes them back. Nothing was moved." << std::endl;
      return 1;
    }
  }

  runstate st = startstate(req);

  // A dry run walks the same, but its heckles would run into the plan.
  walkstate walk;
  walk.heckles = !req.dryrun;
  walk.leaveout = std::move(walkleaveout);
  doit(".", walk);
  st.skipped = walk.errors;

  if (req.dryrun) {
    previewnotes(std::cout, req, mc.root);
    sortcatalogue();
    st.sizey = static_cast<int>(v.size());
    // With --list the plan's file lines go out as the move log would hold them.
    st.myfile = req.list ? &std::cout : nullptr;
    // The files a real run would move, in its order, for the disc lists;
    // recorded only when lists are asked for (a copy of every path).
    std::vector<placed> plan;
    const mover none = [](std::string_view, int, double) { return moveresult{}; };
    const planview view = planrun(st, v, req.pack, req.wholefolders,
                                  req.liststo.empty() ? none : recordplan(plan), true);
    if (req.list) {
      finalsummary(st);
      std::cout << std::endl;
    }
    writeplan(std::cout, st, view.bound, req.media);
    writeunits(std::cout, st, view);
    if (st.skipped > 0)
      std::cout << movelog::skippedcount << st.skipped << std::endl;
    if (!req.liststo.empty())
      if (int status = writelists(std::cout, std::cerr, req.liststo, st.root, st.disc, plan))
        return status;
    return st.skipped > 0 ? 2 : 0;
  }

  if (std::error_code ec = platform::emptylog(log)) {
    std::cerr << "Cannot create the move log " << escaped(logpath) << ": " << ec.message()
              << "; nothing was moved" << std::endl;
    return 1;
  }
  movelog::logbuf buf(log);
  std::ostream myfile(&buf);
  sortcatalogue();

  st.console = &std::cout;
  st.myfile = &myfile;
  st.sizey = static_cast<int>(v.size());
  planrun(
      st, v, req.pack, req.wholefolders,
      [&mc](std::string_view file, int num, double size) {
        return movefilezomg(std::string(file), num, size, mc);
      },
      false);
  if (st.logfailed) {
    std::cerr << "Cannot write the move log " << escaped(logpath)
              << "; stopped before the next move" << std::endl;
    return 2;
  }
  finalsummary(st);
  myfile.flush();
  if (!myfile) {
    std::cerr << "Cannot write the move log " << escaped(logpath) << std::endl;
    return 2;
  }
  return st.notmoved > 0 || st.skipped > 0 ? 2 : 0;
}

int classic(int argc, char **argv, bool &paused) {
  // The change into the root comes before the argument count is looked at;
  // its outcome is looked at once the count is right.
  std::error_code rootec;
  if (argc >= 2)
    rootec = platform::changedir(argv[1]);
  if (argc != 2) {
    std::printf("%s", usagetext);
    platform::pausekey();
    paused = true;
    return 1;
  }
  return split(argv[1], rootec, runrequest{});
}
