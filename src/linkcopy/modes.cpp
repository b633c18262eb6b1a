#include "linkcopy/modes.h"

#include "units/planrun.h"

#include "catalogue/walk.h"
#include "common/common.h"
#include "common/errors.h"
#include "linkcopy/copyfile.h"
#include "linkcopy/progress.h"
#include "linkcopy/where.h"
#include "plan/plan.h"
#include "planner/output.h"
#include "planner/run.h"
#include "planner/state.h"

#include <cstdint>
#include <iostream>
#include <vector>

std::string plantext(const runrequest &req) {
  std::string s = req.media ? std::string("media ") + req.media->name
                            : "size " + std::to_string(static_cast<std::uint64_t>(req.dvd));
  return s + " pack " + (req.pack == packer::fewest ? "fewest" : "largest-first");
}

bool parsediscs(const std::string &text, int &first, int &last) {
  auto number = [](const std::string &s, int &out) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
      return false;
    out = std::stoi(s);
    return out >= 1;
  };
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos)
    return number(text, first) && number(text, last);
  return number(text.substr(0, dash), first) && number(text.substr(dash + 1), last) &&
         first <= last;
}

std::set<std::string> linkeddiscs(const std::string &text) {
  std::set<std::string> out;
  const movelog::logread r = movelog::readmoves(text);
  if (!r.problem.empty() || r.mode != movelog::logmode::link)
    return out;
  for (const movelog::moved &m : r.moves)
    out.insert("Disc" + platform::itoa10(m.disc));
  return out;
}

int stillmade(const movelog::logread &r, const platform::folder &logdir) {
  // A move log lies in its own root; a link or copy log names its root.
  const std::string &root = r.mode == movelog::logmode::move ? logdir.path : r.root;
  int still = 0;
  for (const movelog::moved &m : r.moves) {
    ondisc at;
    platform::entryinfo info;
    if (placeondisc(root, m.file, m.disc, at) && !measureplace(logdir, at.dir, at.name, info) &&
        info.type == platform::entryinfo::file)
      ++still;
  }
  return still;
}

void previewnotes(std::ostream &out, const runrequest &req, const platform::folder &root) {
  if (req.mode != runmode::link)
    return;
  if (std::error_code ec = linkprobe(root))
    out << "Hard links cannot be made in " << escaped(root.path) << ": " << ec.message()
        << "; a run with --link would link no file" << std::endl;
}

namespace {

// One file of the plan, as the plan's first pass saw it.
struct planned {
  std::string file;
  int disc = 0;
  double size = 0.0;
};

std::string joinpath(const std::string &dir, const std::string &name) {
  return dir + (dir.back() == platform::sep ? "" : std::string(1, platform::sep)) + name;
}

// Whether the file `file` of disc `disc` stands made at its place already:
// for links, the same file as its original; for copies, a file of its
// original's size and modification time (at the target's time step).
bool alreadymade(bool copy, const movecontext &mc, const std::string &file, int disc,
                 std::int64_t grain) {
  ondisc at, from;
  if (!placeondisc(curdir, file, disc, at) || !placeoriginal(curdir, file, from))
    return false;
  platform::entryinfo there, original;
  if (measureplace(copy ? mc.target : mc.root, at.dir, at.name, there) ||
      measureplace(mc.root, from.dir, from.name, original) ||
      there.type != platform::entryinfo::file || original.type != platform::entryinfo::file)
    return false;
  if (!copy)
    return there.device == original.device && there.id == original.id;
  return there.size == original.size && sametime(there.mtimens, original.mtimens, grain);
}

} // namespace

int makediscs(const runrequest &req, movecontext &mc) {
  const bool copy = req.mode == runmode::copy;
  const movelog::logmode mode = copy ? movelog::logmode::copy : movelog::logmode::link;
  const char *nothing = copy ? "; nothing was copied" : "; nothing was linked";
  if (copy) {
    if (std::error_code ec = platform::holdfolder(req.copyto, mc.target)) {
      std::cerr << "Cannot open the folder " << escaped(req.copyto) << ": " << ec.message()
                << nothing << std::endl;
      return 1;
    }
    // Copies inside the root would be part of the tree they are made from.
    const std::string &t = mc.target.path;
    const std::string top =
        curdir.back() == platform::sep ? curdir : curdir + std::string(1, platform::sep);
    if (t == curdir || t.compare(0, top.size(), top) == 0) {
      std::cerr << "discmix: " << escaped(t) << " lies inside " << escaped(curdir)
                << ", the folder to copy" << nothing << std::endl;
      return 1;
    }
  }
  const platform::folder &logdir = copy ? mc.target : mc.root;
  const std::string logpath = joinpath(logdir.path, logname);

  // Opened and locked before the walk, as a move run's log is.
  platform::logfile log;
  std::string text;
  std::error_code ec = platform::openlog(logdir, logname, true, log);
  if (!ec)
    ec = platform::readlog(log, text);
  if (ec == discmixerr::log_locked)
    return anotherdiscmix(logdir.path);
  if (ec) {
    std::cerr << "Cannot create the log " << escaped(logpath) << ": " << ec.message() << nothing
              << std::endl;
    return 1;
  }
  // A copy run holds the root's own log too, if there is one: no run may
  // change the root while it is copied, and the disc folders of its links
  // are no part of the tree.
  platform::logfile rootlog;
  std::string roottext = text;
  if (copy) {
    roottext.clear();
    ec = platform::openlog(mc.root, logname, false, rootlog);
    if (ec == discmixerr::log_locked)
      return anotherdiscmix(curdir);
    if (!ec)
      platform::readlog(rootlog, roottext);
  }

  // The log is continued only when it is this run's own: same mode, same
  // root, same plan. Another one is kept while its files stand.
  const std::string plan = plantext(req);
  const movelog::logread earlier = movelog::readmoves(text);
  const bool same = !text.empty() && earlier.problem.empty() && earlier.mode == mode &&
                    earlier.root == curdir && earlier.plan == plan;
  if (!text.empty() && !same) {
    if (!earlier.problem.empty()) {
      std::cerr << "discmix: " << escaped(logpath)
                << " is not a log this run can continue: " << escaped(earlier.problem)
                << "; nothing was touched" << std::endl;
      return 1;
    }
    if (const int still = stillmade(earlier, logdir)) {
      const char *kind = earlier.mode == movelog::logmode::move   ? "a move run"
                         : earlier.mode == movelog::logmode::link ? "a link run"
                                                                  : "a copy run";
      std::cerr << "discmix: " << escaped(logpath) << " records " << kind << " of "
                << escaped(earlier.mode == movelog::logmode::move ? logdir.path : earlier.root)
                << " (" << escaped(earlier.plan.empty() ? "its own plan" : earlier.plan)
                << ") whose " << still << (still == 1 ? " file is" : " files are")
                << " still in the disc folders; 'discmix --undo " << escaped(logdir.path)
                << "' takes them back. Nothing was touched." << std::endl;
      return 1;
    }
  }

  runstate st = startstate(req);
  walkstate walk;
  // A copy run's console shows its progress and nothing else.
  walk.heckles = !copy;
  walk.leaveout = linkeddiscs(roottext);
  doit(".", walk);
  st.skipped = walk.errors;
  sortcatalogue();
  st.sizey = static_cast<int>(v.size());

  // The plan first, alone: which disc each file goes to, for the discs asked
  // for, the room they need and the progress's totals. The run below makes
  // the same plan again from the same catalogue.
  std::vector<planned> files1;
  {
    runstate pre;
    pre.root = st.root;
    pre.media = st.media;
    pre.dvd = st.dvd;
    pre.sizey = st.sizey;
    std::vector<files> cat = v;
    planrun(
        pre, cat, req.pack, req.wholefolders,
        [&files1](std::string_view file, int num, double size) {
          files1.push_back({std::string(file), num, size});
          return moveresult{};
        },
        false);
    const int discs = pre.disc;
    if (req.lastdisc > discs) {
      std::cerr << "discmix: the plan has " << discs << (discs == 1 ? " disc" : " discs")
                << "; --discs asks for disc " << req.lastdisc << nothing << std::endl;
      return 1;
    }
  }
  const int first = req.firstdisc > 0 ? req.firstdisc : 1;
  const int last = req.firstdisc > 0 ? req.lastdisc : 1 << 30;
  auto selected = [first, last](int disc) { return disc >= first && disc <= last; };

  platform::volumeinfo vol;
  if (copy)
    if (std::error_code why = platform::volumeof(mc.target, vol)) {
      std::cerr << "Cannot tell the free space of " << escaped(mc.target.path) << ": "
                << why.message() << nothing << std::endl;
      return 1;
    }
  // What an earlier run of this log made already counts as done.
  std::set<std::string> logged, done;
  if (same)
    for (const movelog::moved &m : earlier.moves)
      logged.insert(m.file);
  progress pr;
  std::uint64_t need = 0;
  for (const planned &p : files1) {
    if (!selected(p.disc))
      continue;
    ++pr.discs[p.disc].files;
    if (logged.count(p.file) && alreadymade(copy, mc, p.file, p.disc, vol.timegrainns)) {
      done.insert(p.file);
      continue;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(p.size);
    need += (bytes + vol.cluster - 1) / vol.cluster * vol.cluster;
    ++pr.files;
    pr.bytes += static_cast<std::int64_t>(p.size);
  }
  if (copy && need > vol.freebytes) {
    std::cerr << "discmix: " << escaped(mc.target.path) << " has " << vol.freebytes
              << " bytes free; the copies need " << need << " (each file in whole clusters of "
              << vol.cluster << " bytes)" << nothing << "; --discs K-M makes some discs only"
              << std::endl;
    return 1;
  }
  // A temporary file that a killed copy left goes before anything is copied.
  if (copy && same)
    removetemps(earlier, mc.target);

  if (same) {
    // Continued after its last whole line: a line that a killed run left
    // half written goes.
    const std::size_t keep = text.rfind('\n') + 1;
    ec = platform::cutlog(log, static_cast<std::int64_t>(keep));
  } else {
    ec = platform::emptylog(log);
  }
  if (ec) {
    std::cerr << "Cannot create the log " << escaped(logpath) << ": " << ec.message() << nothing
              << std::endl;
    return 1;
  }
  movelog::logbuf buf(log);
  std::ostream myfile(&buf);
  if (!same)
    myfile << movelog::headerline(mode, plan, curdir) << std::endl;
  if (!myfile) {
    std::cerr << "Cannot write the log " << escaped(logpath) << nothing << std::endl;
    return 1;
  }

  // A root whose file system cannot link: every file is named with the
  // reason, and no disc folder is made for links that cannot be.
  const std::error_code nolinks = copy ? std::error_code() : linkprobe(mc.root);

  pr.out = copy ? &std::cout : nullptr;
  pr.live = copy && platform::outputisconsole();
  pr.width = platform::consolewidth();
  pr.target = mc.target.path;
  startprogress(pr);

  st.console = copy ? nullptr : &std::cout;
  st.myfile = &myfile;
  st.notdoneword = copy ? "Not copied" : "Not linked";
  st.notdoneline = copy ? movelog::notcopied : movelog::notlinked;
  st.passover = [&](const files &r, int disc) {
    if (!selected(disc))
      return true;
    if (!done.count(r.file.str()))
      return false;
    filehandled(pr, disc, true, true, 0);
    return true;
  };
  const bool verify = req.verify;
  const mover make = [&](std::string_view view, int num, double size) {
    const std::string file(view);
    if (nolinks) {
      moveresult r;
      r.ec = nolinks;
      r.destination = placefile(curdir, file, num, platform::sep).destination;
      return r;
    }
    if (copy)
      filestarts(pr, num, file);
    // The count of the file's log line names its temporary file.
    const long count = st.counter;
    moveresult r =
        placeinto(file, num, size, mc,
                  [&](const platform::folder &from, const std::string &name,
                      const platform::folder &to, std::int64_t expect, std::string &record) {
                    platform::entryinfo made;
                    std::error_code why =
                        copy ? copyinto(
                                   from, name, to, tempname(count), expect, verify,
                                   [&pr](std::int64_t n) { bytescopied(pr, n); }, made)
                             : linkinto(from, name, to, expect, made);
                    if (!why)
                      record = copy ? movelog::copiedline(made.size, made.mtimens)
                                    : movelog::linkedline(made.device, made.id);
                    return why;
                  });
    if (copy)
      filehandled(pr, num, !r.ec, false, static_cast<std::int64_t>(size));
    return r;
  };
  planrun(st, v, req.pack, req.wholefolders, make, false);
  endprogress(pr);
  if (st.logfailed) {
    std::cerr << "Cannot write the log " << escaped(logpath) << "; stopped before the next file"
              << std::endl;
    return 2;
  }
  finalsummary(st);
  myfile.flush();
  if (!myfile) {
    std::cerr << "Cannot write the log " << escaped(logpath) << std::endl;
    return 2;
  }
  return st.notmoved > 0 || st.skipped > 0 ? 2 : 0;
}
