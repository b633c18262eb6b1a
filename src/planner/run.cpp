#include "planner/run.h"

#include "afterdisc/afterdisc.h"
#include "catalogue/walk.h"
#include "emptyfolders/emptyfolders.h"
#include "linkcopy/modes.h"
#include "linkcopy/progress.h"
#include "linkcopy/where.h"
#include "lists/lists.h"
#include "log/movelog.h"
#include "manifest/manifest.h"
#include "order/order.h"
#include "plan/bounds.h"
#include "planner/output.h"
#include "planner/state.h"
#include "planner/sweep.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "relocation/move.h"
#include "span/span.h"
#include "units/units.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>

std::string plantext(const runrequest &req) {
  std::string s = req.media ? std::string("media ") + req.media->name
                            : "size " + std::to_string(static_cast<std::uint64_t>(req.dvd));
  // A drive's medium takes its size from --size.
  if (req.media && req.media->sectors == 0)
    s += " size " + std::to_string(static_cast<std::uint64_t>(req.dvd));
  s += std::string(" pack ") + (req.pack == packer::fewest ? "fewest" : "largest-first");
  // Every option that changes the plan is part of it; one left at its
  // default adds nothing, so that a log of an older build reads the same.
  if (req.wholefolders > 0)
    s += " whole-folders " + std::to_string(req.wholefolders);
  if (req.pack == packer::fewest && req.packeffort != packeffortdefault)
    s += " pack-effort " + std::to_string(req.packeffort);
  if (req.reserve > 0)
    s += " reserve " + std::to_string(static_cast<std::uint64_t>(req.reserve));
  if (!req.exclude.none())
    s += " exclude " + exclusiontag(req.exclude) + exclusionrules(req.exclude);
  if (req.pathorder)
    s += " order path";
  if (req.emptyfolders)
    s += " empty-folders";
  if (req.manifest)
    s += " manifest";
  if (req.span)
    s += " span";
  return s;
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

// How many entries of each reason left out by design a run with options
// names; the summary counts them all.
constexpr int asidesnamed = 3;

// What differs between the runs that move, link and copy; the sequence
// below is the same for all three.
struct mode {
  movelog::logmode log;    // what its log records
  const char *logword;     // its log in messages
  const char *nothing;     // ends a refusal
  const char *notdone;     // names a file that was not made
  const char *notdoneline; // the log's line after it (null: the move log's)
  const char *next;        // what a failed log write stops before
  bool heckles;            // its walk heckles
  bool discs;              // the disc texts go to the console
  bool continues;          // a log of its own is continued, not begun again
};

const mode moving = {movelog::logmode::move,
                     "move log",
                     "; nothing was moved",
                     "Not moved",
                     nullptr,
                     "move",
                     true,
                     true,
                     false};
const mode linking = {movelog::logmode::link,
                      "log",
                      "; nothing was linked",
                      "Not linked",
                      movelog::notlinked,
                      "file",
                      true,
                      true,
                      true};
// A copy run's console shows its progress and nothing else.
const mode copying = {movelog::logmode::copy,
                      "log",
                      "; nothing was copied",
                      "Not copied",
                      movelog::notcopied,
                      "file",
                      false,
                      false,
                      true};

// Says why an earlier run's log, whose `still` files stand in their disc
// folders, keeps this run from starting; returns 1.
int refuseearlier(const mode &m, const std::string &logpath, const movelog::logread &earlier,
                  const platform::folder &logdir, int still) {
  const char *files = still == 1 ? " file is" : " files are";
  if (!m.continues) {
    std::cerr << "discmix: " << shown(logpath) << " records an earlier run whose " << still << files
              << " still in the disc folders; 'discmix --undo " << shown(curdir)
              << "' takes them back. Nothing was moved." << std::endl;
    return 1;
  }
  const char *kind = earlier.mode == movelog::logmode::move   ? "a move run"
                     : earlier.mode == movelog::logmode::link ? "a link run"
                                                              : "a copy run";
  std::cerr << "discmix: " << shown(logpath) << " records " << kind << " of "
            << shown(earlier.mode == movelog::logmode::move ? logdir.path : earlier.root) << " ("
            << shown(earlier.plan.empty() ? "its own plan" : earlier.plan) << ") whose " << still
            << files << " still in the disc folders; 'discmix --undo " << shown(logdir.path)
            << "' takes them back. Nothing was touched." << std::endl;
  return 1;
}

// Says that the log at `logpath`, a log of ours read as `r`, cannot be read
// whole and so keeps this run from starting; returns 1.
int refuseunreadable(const std::string &logpath, const movelog::logread &r, const char *nothing) {
  std::cerr << "discmix: " << shown(logpath) << " is a log of discmix that cannot be read whole ("
            << shown(r.problem) << "); it may be the only record of an earlier run. Check it, then "
            << "'discmix --undo' of its folder takes back what its lines show, or move it away."
            << nothing << std::endl;
  return 1;
}

// The plan of the sorted catalogue `cat` as `req` asks for it; with `view`,
// what the preview shows of it too.
discplan makeplan(const capacity &c, const std::vector<files> &cat, const runrequest &req,
                  planview *view) {
  if (req.wholefolders > 0)
    return planunits(c, cat, req.wholefolders, req.pack, req.packeffort, req.pathorder, view);
  if (req.pathorder) {
    if (view)
      view->bound = lowerbound(c, cat);
    return pathdiscs(c, cat);
  }
  if (view)
    view->bound = lowerbound(c, cat);
  discplan plan = sweepdiscs(c, cat);
  if (req.pack == packer::fewest)
    plan = packdiscs(c, cat, std::move(plan), req.packeffort);
  return plan;
}

// The discs of a link or copy run: the range asked for, the files an earlier
// run of its log made already, the room the rest needs, and the progress.
struct making {
  int first = 1, last = 1 << 30; // the discs asked for
  // Files by their catalogued paths (views of the catalogue's own bytes).
  std::unordered_set<std::string_view> done; // already made by the log's earlier run
  std::unordered_set<std::string_view> redo; // copies of it that differ, made again over it
  int differed = 0;                          // --verify: of those, copies unlike their originals
  int unlogged = 0;                          // copies and parts unlike their log's digest
  // The digest that the log's earlier run recorded for each file made
  // already (--manifest): its disc's manifest takes it from there.
  std::unordered_map<std::string_view, std::string_view> logged;
  std::uint64_t need = 0;   // room the copies take, in whole clusters
  platform::volumeinfo vol; // what DIR's file system offers
  progress pr;              // a copy run's console
  copybatch batch;          // copies waiting for their flush and rename
  bool selected(int disc) const { return disc >= first && disc <= last; }
};

// One run, from its root to its summary: what each step of the sequence
// below leaves for the next.
struct run {
  const runrequest &req;
  exclusions exclude; // the request's, with what they left out
  const mode *m = &moving;
  bool copy = false;                        // copies into DIR
  movecontext mc;                           // the root held, and DIR for copies
  const platform::folder *logdir = nullptr; // where the log lies: the root, or DIR
  std::string logpath;                      // the log's path, for messages
  platform::folderlock rootlock, dirlock;   // the root and DIR, this run's alone
  bool newdir = false;                      // DIR is not there yet: made once the run goes ahead
  platform::logfile log, rootlog;           // the log, and for copies the root's own
  std::string text, roottext;               // what they held, decoded
  platform::textinfo textform;              // how the log was written
  movelog::logread earlier;                 // the log as an earlier run left it
  std::string plantag;                      // the plan's identity, in link and copy logs
  bool same = false;                        // the log is this run's own, to be continued
  capacity c;                               // what the plan is made for
  runstate st;                              // the run state of the classic run
  planview view;                            // what the preview shows besides the discs
  discplan plan;                            // the whole plan
  making mk;                                // links and copies: which files are made
  std::map<std::string, int> asides;        // what the walk left out by design, per reason
  int emptyfolders = 0;                     // folders that hold nothing, left where they are
  std::vector<std::string> emptylist;       // --empty-folders: those folders
  std::vector<emptyfolder> empties;         // --empty-folders: each with its disc
  int emptytaken = 0;                       // --empty-folders: those made on their discs
  int emptyfailed = 0;                      // --empty-folders: those that could not be
  // --manifest: each file made, by its catalogued path, as its disc's
  // manifest names it; the files that failed; the problems of the manifests.
  std::unordered_map<std::string, manifest::line> digests;
  std::unordered_set<std::string> failed;
  int manifesterrors = 0;
  std::string setid; // --manifest: the set's identity, once a disc's manifest is written
  // The root as the log names it, when that is another spelling of the
  // root held (empty: the log spells it as this run does).
  std::string logroot;
  // --span: the files cut into parts, the discs of their parts, and the
  // parts as they are made.
  span::cuts cuts;
  std::unordered_map<std::string, int> spanon;
  span::run parts;
  explicit run(const runrequest &r) : req(r), exclude(r.exclude) {}
};

// The identities of the folder at the full path `path` and of every folder
// above it that can be held.
std::vector<platform::identity> ancestors(const std::string &path) {
  std::vector<platform::identity> out;
  for (std::size_t at = 0; at != std::string::npos && at < path.size();) {
    const std::size_t cut = path.find_first_of(platform::sep == '/' ? "/" : "/\\", at);
    const std::string prefix =
        cut == std::string::npos ? path
                                 : path.substr(0, cut == 0 || path[cut - 1] == ':' ? cut + 1 : cut);
    platform::folder f;
    platform::identity id;
    if (!prefix.empty() && !platform::holdfolder(prefix, f, false) && !platform::identify(f, id))
      out.push_back(id);
    at = cut == std::string::npos ? cut : cut + 1;
  }
  return out;
}

// Whether the folder at the full path `path` (made or not) is the root held
// in `root` or lies below it, however either is spelled or reached: some
// folder of its path that stands is the root itself.
bool belowbyidentity(const std::string &path, const platform::folder &root) {
  platform::identity id;
  if (platform::identify(root, id))
    return false;
  for (const platform::identity &a : ancestors(path))
    if (a == id)
      return true;
  return false;
}

// Returns true when the full path `path` names `root` or a folder below it,
// as the system compares names.
bool inside(const std::string &path, const std::string &root) {
  std::string top = root;
  if (top.back() != platform::sep)
    top += platform::sep;
  return platform::samepath(path, root) ||
         (path.size() > top.size() && platform::samepath(path.substr(0, top.size()), top));
}

// Reads the log `text` of a run from the root held in `root`, its paths
// spelled as this run spells the root when the log reached it another way
// (that spelling then in `spelled`, when given).
movelog::logread readlogof(const std::string &text, const platform::folder &root,
                           std::string *spelled = nullptr) {
  movelog::logread r = movelog::readmoves(text);
  if (const std::string other = otherspelling(r, root); !other.empty()) {
    respell(r, other, curdir);
    if (spelled)
      *spelled = other;
  }
  return r;
}

// Says that the path `path` cannot be the root or DIR of a run; returns 1.
int refuseline(const std::string &path, const char *nothing) {
  std::cerr << "discmix: the path of the folder " << shown(path)
            << " holds a line break, which no line of its log could hold" << nothing << std::endl;
  return 1;
}

// Holds DIR of a copy run and locks it, making it when `create`; without,
// a DIR that is not there yet is only noted (nothing is made before the
// run is sure to go ahead). DIR must not lie inside the root.
int holddir(run &r, bool create) {
  const mode &m = *r.m;
  std::error_code ec = platform::holdfolder(r.req.copyto, r.mc.target, create);
  if (!create && ec == std::errc::no_such_file_or_directory) {
    r.newdir = true;
    if (r.req.copyto.find_first_of("\r\n") != std::string::npos)
      return refuseline(r.req.copyto, m.nothing);
    if (inside(r.req.copyto, curdir) || belowbyidentity(r.req.copyto, r.mc.root)) {
      std::cerr << "discmix: " << shown(r.req.copyto) << " lies inside " << shown(curdir)
                << ", the folder to copy" << m.nothing << std::endl;
      return 1;
    }
    return 0;
  }
  if (ec) {
    std::cerr << "Cannot open the folder " << shown(r.req.copyto) << ": " << ec.message()
              << m.nothing << std::endl;
    return 1;
  }
  r.newdir = false;
  const std::string &t = r.mc.target.path;
  if (t.find_first_of("\r\n") != std::string::npos)
    return refuseline(t, m.nothing);
  // Copies inside the root would be part of the tree they are made from.
  if (inside(t, curdir) || belowbyidentity(t, r.mc.root)) {
    std::cerr << "discmix: " << shown(t) << " lies inside " << shown(curdir)
              << ", the folder to copy" << m.nothing << std::endl;
    return 1;
  }
  if ((ec = platform::lockfolder(r.mc.target, r.dirlock))) {
    if (ec == discmixerr::log_locked)
      return movelog::anotherdiscmix(t);
    std::cerr << "Cannot lock the folder " << shown(t) << ": " << ec.message() << m.nothing
              << std::endl;
    return 1;
  }
  return 0;
}

// Stands in the root and holds it, and DIR for copies: the root entered,
// its full path known, listable, and for copies DIR not inside it.
int holdroot(run &r, const char *given, const std::error_code &rootec) {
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
  // The log names every file by its full path on a line of its own.
  if (curdir.find_first_of("\r\n") != std::string::npos)
    return refuseline(curdir, "; nothing was touched");
  // A root that can be entered but not listed would look empty.
  {
    std::error_code ec;
    platform::listing *l = platform::openlisting(".", ec);
    if (l == nullptr) {
      std::cerr << "Cannot list the folder " << shown(curdir) << ": " << ec.message() << std::endl;
      return 1;
    }
    platform::closelisting(l);
  }
  // Every file is reached from the root held here.
  if (std::error_code ec = startmoves(r.mc)) {
    std::cerr << "Cannot open the folder " << shown(curdir) << ": " << ec.message() << std::endl;
    return 1;
  }
  // A dry run reads the root's log as a move run would, whatever it plans.
  const runmode what = r.req.dryrun ? runmode::move : r.req.mode;
  r.m = what == runmode::link ? &linking : what == runmode::copy ? &copying : &moving;
  r.copy = what == runmode::copy;
  // One discmix at a time on a root, whatever it does there.
  if (std::error_code ec = platform::lockfolder(r.mc.root, r.rootlock)) {
    if (ec == discmixerr::log_locked)
      return movelog::anotherdiscmix(curdir);
    std::cerr << "Cannot lock the folder " << shown(curdir) << ": " << ec.message() << std::endl;
    return 1;
  }
  if (r.copy)
    if (int status = holddir(r, false))
      return status;
  // Lists inside the root would be files of the next plan.
  if (!r.req.liststo.empty() &&
      (inside(r.req.liststo, curdir) || belowbyidentity(r.req.liststo, r.mc.root))) {
    std::cerr << "discmix: " << shown(r.req.liststo) << " lies inside " << shown(curdir)
              << ", the folder to plan: its lists would be files of the next plan; nothing was "
                 "written"
              << std::endl;
    return 1;
  }
  r.logdir = r.copy ? &r.mc.target : &r.mc.root;
  r.logpath = movelog::logpath(r.newdir ? r.req.copyto : r.logdir->path);
  return 0;
}

// Says why the log could not be opened (`ec`): another discmix holds it,
// another program holds it open, or the system's reason; returns 1. No file
// may be made unrecorded, so none is.
int refuselog(const run &r, const std::error_code &ec) {
  const mode &m = *r.m;
  if (ec == discmixerr::log_locked)
    return movelog::anotherdiscmix(r.logdir->path);
  if (ec == discmixerr::log_in_use)
    return movelog::heldopen(m.logword, r.logpath);
  std::cerr << "Cannot create the " << m.logword << " " << shown(r.logpath) << ": " << ec.message()
            << m.nothing << std::endl;
  return 1;
}

// Opens and locks the log (never emptied yet) before the walk, so that a
// second discmix refuses before it touches anything; a dry run only reads
// it, if there is one. A copy run holds the root's own log too.
int openlogs(run &r) {
  const mode &m = *r.m;
  // A log that is not there yet is made only once the run goes ahead; one
  // that is there is held for writing from now on (a dry run only reads).
  std::error_code ec;
  if (!r.newdir) {
    ec = platform::openlog(*r.logdir, logname, false, r.log);
    if (!ec && !r.req.dryrun) {
      r.log = platform::logfile{};
      ec = platform::openlog(*r.logdir, logname, true, r.log);
    }
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    return refuselog(r, ec);
  if (r.log.open())
    if (std::error_code why = platform::readlogtext(r.log, r.text, r.textform)) {
      std::cerr << "Cannot read the " << m.logword << " " << shown(r.logpath) << ": "
                << why.message() << m.nothing << std::endl;
      return 1;
    }
  // No run may change the root while it is copied, and the disc folders of
  // its links are no part of the tree.
  r.roottext = r.text;
  if (r.copy) {
    r.roottext.clear();
    ec = platform::openlog(r.mc.root, logname, false, r.rootlog);
    if (ec == discmixerr::log_locked)
      return movelog::anotherdiscmix(curdir);
    if (ec == discmixerr::log_in_use)
      return movelog::heldopen("move log", movelog::logpath(curdir));
    platform::textinfo rootform;
    if (!ec)
      platform::readlogtext(r.rootlog, r.roottext, rootform);
  }
  return 0;
}

// The log of an earlier run whose files still stand is the only record
// that takes them back: it is never emptied, and no run goes over it. A link
// or copy run continues only its own log: same mode, same root, same plan.
int checkearlier(run &r) {
  const mode &m = *r.m;
  const runrequest &req = r.req;
  r.plantag = plantext(req);
  r.earlier = readlogof(r.text, r.mc.root, &r.logroot);
  const movelog::logread &earlier = r.earlier;
  r.same = m.continues && !r.text.empty() && earlier.problem.empty() && earlier.mode == m.log &&
           earlier.root == curdir && earlier.plan == r.plantag;
  // A log that an editor saved as UTF-16 is read and undone, but the lines
  // this run would add to it are UTF-8.
  if (r.same && !r.textform.appendable()) {
    std::cerr << "discmix: " << shown(r.logpath)
              << " was saved as UTF-16, and this run cannot add its lines to it; save it as "
                 "UTF-8, then run again ('discmix --undo "
              << shown(r.logdir->path) << "' takes back what it records). Nothing was touched."
              << std::endl;
    return 1;
  }
  // A file of the user's where the log belongs would be emptied by the run.
  if (!m.continues && !earlier.ours && r.text.find_first_not_of(" \t\r\n") != std::string::npos) {
    std::cerr << "discmix: " << shown(r.logpath)
              << " is no log of discmix, and a run would empty it; move it away, then run again."
              << (req.dryrun ? " Nothing was planned." : " Nothing was moved.") << std::endl;
    return 1;
  }
  // A log of ours that cannot be read whole may be the only record of a run
  // whose files still stand.
  if (!m.continues && earlier.ours && !earlier.problem.empty())
    return refuseunreadable(r.logpath, earlier,
                            req.dryrun ? " Nothing was planned." : " Nothing was moved.");
  // Copies are made from the root as it stands: not while the files of a
  // run in the root stand in its disc folders (the disc folders of links
  // are left out of the walk).
  if (r.copy) {
    const std::string rootlogpath = movelog::logpath(curdir);
    const movelog::logread inroot = readlogof(r.roottext, r.mc.root);
    if (inroot.ours && !inroot.problem.empty())
      return refuseunreadable(rootlogpath, inroot, " Nothing was touched.");
    if (inroot.problem.empty() && inroot.mode != movelog::logmode::link)
      if (const int still = stillmade(inroot, r.mc.root))
        return refuseearlier(m, rootlogpath, inroot, r.mc.root, still);
  }
  // A preview of links or copies looks at the root's log for its walk alone.
  if (r.text.empty() || r.same || (req.dryrun && req.mode != runmode::move))
    return 0;
  if (!earlier.problem.empty()) {
    if (!m.continues)
      return 0;
    std::cerr << "discmix: " << shown(r.logpath)
              << " is not a log this run can continue: " << shown(earlier.problem)
              << "; nothing was touched" << std::endl;
    return 1;
  }
  if (const int still = stillmade(earlier, *r.logdir))
    return refuseearlier(m, r.logpath, earlier, *r.logdir, still);
  return 0;
}

// Walks the tree (without the disc folders of standing links), sorts the
// catalogue and makes the whole plan.
void walkandplan(run &r) {
  const runrequest &req = r.req;
  r.c.root = curdir;
  if (req.media && req.media->sectors > 0) {
    r.c.media = true;
    r.c.dvd = static_cast<double>(req.media->sectors) * sectorbytes;
  } else {
    r.c.dvd = req.dvd;
  }
  // Room kept for what is added later is room no file gets, nor is that
  // of the manifest files.
  r.c.dvd -= req.reserve;
  r.c.manifest = req.manifest ? manifest::planroom() : nullptr;
  if (req.manifest)
    r.c.dvd -= manifestfixed(r.c.media);
  r.st.dvd = r.c.dvd;
  // The default counts bytes of files, which is less than a disc that
  // masters needs: said once in every run with options.
  if (req.options && !req.sizegiven && !req.media && req.verbosity >= 0)
    std::cerr << "discmix: plans " << static_cast<std::uint64_t>(defaultdvd)
              << " bytes of files per disc; for discs that master, use --media dvd+r" << std::endl;

  // A dry run walks the same, but its heckles would run into the plan.
  walkstate walk;
  walk.heckles = r.m->heckles && !req.dryrun;
  const movelog::logread rootlog = readlogof(r.roottext, r.mc.root);
  walk.leaveout = linkeddiscs(rootlog, r.mc.root);
  walk.exclude = &r.exclude;
  if (req.emptyfolders)
    walk.emptylist = &r.emptylist;
  // Runs with options name the first few entries left out by design (all
  // with -v, none with -q) and count them all for the summary.
  if (req.options && req.verbosity <= 0)
    walk.asidenames = req.verbosity < 0 ? 0 : asidesnamed;
  walk.heckles = walk.heckles && req.jokes && req.verbosity >= 0;
  // Said, not an error: the links of a run in this root are no part of it.
  const std::string top =
      curdir.back() == platform::sep ? curdir : curdir + std::string(1, platform::sep);
  for (const std::string &d : walk.leaveout)
    if (req.verbosity >= 0)
      std::cout << "Left out: " << shown(top + d) << " (it holds the links that "
                << shown(movelog::logpath(curdir)) << " records)" << std::endl;
  // The files of a link test that a killed run left are its own, no files
  // of the tree: the run that begins the log anew removes them.
  for (const std::string &n : rootlog.linktests)
    walk.leaveout.insert(n);
  doit(".", walk);
  r.st.skipped = walk.errors;
  r.asides = std::move(walk.asides);
  r.emptyfolders = walk.emptyfolders;

  if (req.dryrun && req.mode == runmode::link)
    linknote(std::cout, r.mc.root);
  sortcatalogue();
  if (req.span) {
    // Before the plan: a file too big for a disc becomes its parts, each a
    // record of its own.
    r.cuts = span::cutcatalogue(r.c, req.media ? req.media->maxfile : 0.0, v, paths,
                                req.pathorder && req.wholefolders == 0);
    r.parts.k = &r.cuts;
    r.parts.verify = req.verify;
    // A file that was to be cut and cannot be is a failure of the run that
    // asked for it, counted with the entries skipped because of an error.
    for (const auto &f : r.cuts.refused)
      std::cerr << "Not spanned: " << shown(f.first) << ": " << f.second << std::endl;
    r.st.skipped += static_cast<int>(r.cuts.refused.size());
    if (!r.cuts.parts.empty()) {
      sortcatalogue();
      if (req.manifest)
        r.c.spanroom = &r.cuts.room;
    }
  }
  r.st.sizey = static_cast<int>(v.size());
  // A medium that cannot hold a file over some length: those files, the
  // first of the falling catalogue, are too big for any disc whatever the
  // room, and the plan is made without them.
  std::size_t over = 0;
  const double most = req.media ? req.media->maxfile : 0.0;
  if (most > 0)
    while (over < v.size() && v[over].size > most)
      ++over;
  if (over == 0) {
    r.plan = makeplan(r.c, v, req, req.dryrun ? &r.view : nullptr);
  } else {
    std::vector<files> big(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(over));
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(over));
    r.plan = makeplan(r.c, v, req, req.dryrun ? &r.view : nullptr);
    v.insert(v.begin(), big.begin(), big.end());
    // Back in front: every planned record moves up by their count, and the
    // first disc drops them first, as it drops every file too big for it.
    for (planstep &s : r.plan.steps)
      s.record += static_cast<std::uint32_t>(over);
    std::vector<planstep> front;
    for (std::size_t i = 0; i < over; ++i)
      front.push_back({static_cast<std::uint32_t>(i), 1});
    r.plan.steps.insert(r.plan.steps.begin(), front.begin(), front.end());
    if (r.plan.discs.empty())
      r.plan.discs.push_back(discsummary{1, 0, 0.0, 0.0, 0});
    for (discsummary &d : r.plan.discs)
      d.end += over;
    r.plan.toobig += static_cast<int>(over);
  }
  r.st.splits = r.plan.splits;
  // A folder of the root named like a disc is where that disc's files go:
  // never an empty folder to take along into itself.
  const std::size_t start = curdir.back() == platform::sep ? curdir.size() : curdir.size() + 1;
  r.emptylist.erase(std::remove_if(r.emptylist.begin(), r.emptylist.end(),
                                   [start](const std::string &f) {
                                     return isdiscname(std::string_view(f).substr(start));
                                   }),
                    r.emptylist.end());
  if (!r.emptylist.empty()) {
    // A tree of empty folders alone still has its first disc.
    if (r.plan.discs.empty())
      r.plan.discs.push_back(
          discsummary{1, 0, 0.0, r.c.media ? mediafixed : 0.0, r.plan.steps.size()});
    // In the tree's path order, the same on every system whatever order
    // its listings gave.
    std::sort(r.emptylist.begin(), r.emptylist.end(),
              [](const std::string &a, const std::string &b) { return pathless(a, b); });
    r.empties = placeempty(r.c, v, r.plan, r.emptylist);
    r.emptyfolders = 0;
    for (const emptyfolder &e : r.empties)
      if (e.disc == 0)
        ++r.emptyfolders;
  }
}

// The summary's lines of what stays where it is: the entries left out by
// design, the empty folders; with --empty-folders, how many were taken along.
void saidleftout(const run &r) {
  const int named = r.req.verbosity > 0 ? -1 : r.req.verbosity < 0 ? 0 : asidesnamed;
  writeasides(std::cout, r.asides, named, r.emptyfolders);
  if (r.req.emptyfolders)
    std::cout << "empty folders taken along: " << r.emptytaken << std::endl;
  if (r.emptyfailed > 0)
    std::cout << "empty folders not taken along (named above): " << r.emptyfailed << std::endl;
}

// --empty-folders: once the files of a disc are done, its empty folders,
// each named in the log and then made on the disc (for a move, its
// original then removed); with `make` false (a preview) counted alone.
void takeempty(run &r, action &act, bool make) {
  if (r.empties.empty())
    return;
  act.beforetotals = [&r, make](int disc) {
    runstate &st = r.st;
    const mode &m = *r.m;
    for (const emptyfolder &e : r.empties) {
      if (e.disc != disc || (make && m.continues && !r.mk.selected(disc)))
        continue;
      if (st.myfile) {
        std::string logged = e.path;
        if (!st.logroot.empty())
          respellpath(logged, curdir, st.logroot);
        *st.myfile << movelog::emptyfolderline(logged) << std::endl;
        // No folder is made without its line on disk.
        if (!logok(st))
          return;
      }
      if (!make) {
        ++r.emptytaken;
        continue;
      }
      std::string dest;
      const platform::folder &base = r.copy ? r.mc.target : r.mc.root;
      if (std::error_code ec =
              makeempty(r.mc.root, base, curdir, e.path, disc, !m.continues, dest)) {
        ++r.emptyfailed;
        if (st.aside)
          st.aside();
        std::cerr << m.notdone << ": " << shown(e.path) << " -> " << shown(dest) << ": "
                  << ec.message() << std::endl;
        notmovedline(st, m.notdoneline, ec.message());
      } else {
        ++r.emptytaken;
      }
    }
  };
}

// Refuses a run with --manifest whose root holds a file named as a disc's
// manifest (a disc of an earlier set, copied back and split again): it would
// stand on a disc where that disc's own manifest goes. Returns 1 for such a
// tree, with the file named; nothing is touched.
int manifestsinthetree(const run &r) {
  const std::size_t start = curdir.back() == platform::sep ? curdir.size() : curdir.size() + 1;
  for (const files &f : v) {
    const std::string_view name = f.file.raw().substr(start);
    int disc = 0;
    if (name.find(platform::sep) != std::string_view::npos ||
        !(manifest::issumsname(name, disc) || manifest::isinfoname(name, disc)))
      continue;
    std::cerr << "discmix: " << f.file << " is named as a disc's manifest, which --manifest "
              << "writes into the disc folders; move it away (a disc of an earlier set?), then "
                 "run again"
              << r.m->nothing << std::endl;
    return 1;
  }
  return 0;
}

// The dry run: the plan shown (with --list, as the log would hold it), and
// with --lists-to written as lists; nothing else is touched.
int preview(run &r) {
  runstate &st = r.st;
  // Without the list the preview counts the folders taken along itself.
  if (!r.req.list)
    for (const emptyfolder &e : r.empties)
      r.emptytaken += e.disc > 0;
  if (r.req.list) {
    // The bytes as the log holds them, for a pipe or a file; a terminal is
    // shown every name escaped, as every other message shows it.
    const bool terminal = platform::outputisconsole();
    std::ostringstream lines;
    st.myfile = terminal ? static_cast<std::ostream *>(&lines) : &std::cout;
    action words;
    takeempty(r, words, false);
    filldiscs(st, v, r.plan, words);
    finalsummary(st);
    if (terminal) {
      std::istringstream in(lines.str());
      for (std::string line; std::getline(in, line);)
        std::cout << shown(line) << '\n';
    }
    std::cout << std::endl;
  }
  // The plan as data alone on standard output, for a program to read.
  if (!r.req.planformat.empty() && r.req.liststo.empty()) {
    const char *name = r.req.media && r.req.media->sectors > 0 ? r.req.media->name : nullptr;
    std::cout << plandata(r.req.planformat, curdir, r.plan, v, r.c.dvd, name) << std::flush;
    return st.skipped > 0 ? 2 : 0;
  }
  writeplan(std::cout, r.c, r.plan, v, r.view.bound, r.req.media, r.req.reserve);
  span::writepreview(std::cout, r.cuts, span::discsof(r.cuts, r.plan, v), curdir,
                     r.req.mode == runmode::move   ? ""
                     : r.req.mode == runmode::link ? "links"
                                                   : nullptr);
  if (r.req.pack == packer::fewest)
    writeoptimal(std::cout, static_cast<int>(r.plan.discs.size()),
                 std::max(r.plan.bound, r.view.bound.strong), r.c.media);
  writeunits(std::cout, r.view, r.plan.splits);
  writeexcluded(std::cout, r.exclude);
  saidleftout(r);
  // The room of the manifests is in the discs' totals: said, since it is no file's.
  if (r.req.manifest)
    std::cout << "manifests: every disc keeps "
              << static_cast<std::uint64_t>(manifestfixed(r.c.media))
              << " bytes for discmix-DiscN.sha256 and discmix-DiscN.txt, and each file the "
                 "bytes of its two lines in them"
              << std::endl;
  if (st.skipped > 0)
    std::cout << movelog::skippedcount << st.skipped << std::endl;
  const std::string &format = r.req.planformat;
  const char *medianame = r.req.media && r.req.media->sectors > 0 ? r.req.media->name : nullptr;
  if (!r.req.liststo.empty()) {
    const std::string data =
        format.empty() ? std::string() : plandata(format, curdir, r.plan, v, r.c.dvd, medianame);
    std::unordered_map<std::string, listrange> ranges;
    for (const auto &p : r.cuts.parts)
      ranges[p.first] = {p.second.original, p.second.offset, p.second.length};
    if (int status = writelists(std::cout, std::cerr, r.req.liststo, curdir, r.plan, v, format,
                                data, &ranges))
      return status;
  }
  return st.skipped > 0 ? 2 : 0;
}

// Whether the copies of a plan of `discs` discs could land on the root's own
// files: one of DIR's disc folders the root or a folder above it, however
// each is spelled or reached (DIR itself below the root is refused when it
// is held).
bool ontheroot(const run &r, int discs) {
  const std::vector<platform::identity> above = ancestors(curdir);
  const std::string dir = r.newdir ? r.req.copyto : r.mc.target.path;
  const std::string top = dir.back() == platform::sep ? dir : dir + std::string(1, platform::sep);
  for (int d = 1; d <= discs; ++d) {
    platform::folder f;
    platform::identity id;
    if (platform::holdfolder(top + discname(d), f, false) || platform::identify(f, id))
      continue;
    for (const platform::identity &a : above)
      if (a == id)
        return true;
  }
  return false;
}

// Links and copies: the discs asked for, what an earlier run of their log
// made already, the room the rest needs in DIR, and the temporaries a killed
// copy left.
int readymaking(run &r) {
  const mode &m = *r.m;
  const runrequest &req = r.req;
  making &mk = r.mk;
  const int discs = static_cast<int>(r.plan.discs.size());
  if (req.lastdisc > discs) {
    std::cerr << "discmix: the plan has " << discs << (discs == 1 ? " disc" : " discs")
              << "; --discs asks for disc " << req.lastdisc << m.nothing << std::endl;
    return 1;
  }
  if (req.firstdisc > 0) {
    mk.first = req.firstdisc;
    mk.last = req.lastdisc;
  }
  if (r.copy && ontheroot(r, discs)) {
    std::cerr << "discmix: the disc folders of "
              << shown(r.newdir ? r.req.copyto : r.mc.target.path) << " would hold or be "
              << shown(curdir) << ", the folder to copy: a copy could land on its own original"
              << m.nothing << std::endl;
    return 1;
  }
  if (r.copy) {
    // A DIR not made yet takes its room where it will be made: in the
    // nearest folder above it that stands.
    platform::folder there;
    std::string at = r.req.copyto;
    std::error_code why = r.newdir ? std::error_code() : platform::volumeof(r.mc.target, mk.vol);
    while (r.newdir) {
      const std::size_t cut = at.find_last_of(platform::sep == '/' ? "/" : "/\\");
      if (cut == std::string::npos) {
        why = std::make_error_code(std::errc::no_such_file_or_directory);
        break;
      }
      at = at.substr(0, cut == 0 || (cut == 2 && at[1] == ':') ? cut + 1 : cut);
      why = platform::holdfolder(at, there, false);
      if (!why) {
        why = platform::volumeof(there, mk.vol);
        break;
      }
      if (why != std::errc::no_such_file_or_directory || at.size() <= 3)
        break;
    }
    if (why) {
      std::cerr << "Cannot tell the free space of " << shown(r.req.copyto) << ": " << why.message()
                << m.nothing << std::endl;
      return 1;
    }
  }
  // What the log's earlier run made, each file's last line (a continued
  // log may show one twice); and (--span) the digest each whole file was
  // cut from.
  std::unordered_map<std::string_view, const movelog::moved *> logged;
  std::unordered_map<std::string, std::string_view> cutfrom;
  if (r.same)
    for (const movelog::moved &e : r.earlier.moves) {
      logged[e.file] = &e;
      if (e.part.count > 0)
        cutfrom[span::wholeof(e.file, e.part.index, e.part.count)] = e.part.hex;
    }
  const platform::folder &base = r.copy ? r.mc.target : r.mc.root;
  // Whether the file that `e` records on disc `disc` still holds the bytes
  // whose digest the log recorded: empty when it does (or the log has none).
  auto aslogged = [&base](const movelog::moved &e, int disc) {
    if (e.digest.empty())
      return std::error_code();
    ondisc at;
    platform::folder f;
    platform::digest d;
    std::int64_t bytes = 0;
    if (!placeondisc(curdir, e.file, disc, at))
      return std::error_code(discmixerr::not_below_root);
    if (std::error_code ec = platform::holdbelow(base, at.dir, f))
      return ec;
    if (std::error_code ec = manifest::hashfile(f, at.name, d, bytes))
      return ec;
    return manifest::hex(d) == e.digest ? std::error_code()
                                        : std::error_code(discmixerr::copy_differs);
  };
  // Whether what stands at the place of the file that `e` records on disc
  // `disc` is what the log's earlier run made there, as its record line
  // says: its size and time as read back then.
  auto asrecorded = [&base, &mk](const movelog::moved &e, int disc) {
    ondisc at;
    platform::entryinfo info;
    return e.recorded && placeondisc(curdir, e.file, disc, at) &&
           !measureplace(base, at.dir, at.name, info) && info.type == platform::entryinfo::file &&
           info.size == e.bytes && sametime(info.mtime, e.mtime, mk.vol.timegrainns);
  };
  // Says that the file `file` made on disc `disc` is made again, and why.
  auto madeagain = [&](const std::string &file, int disc, const std::error_code &why) {
    ondisc at;
    placeondisc(curdir, file, disc, at);
    const std::string shownat =
        base.path + (base.path.back() == platform::sep ? "" : std::string(1, platform::sep)) +
        at.dir + platform::sep + at.name;
    std::cerr << "Not what its log recorded: " << shown(shownat) << ": "
              << (why == discmixerr::copy_differs
                      ? std::string("its bytes are not those whose digest the log recorded")
                      : why.message())
              << "; it is made again" << std::endl;
    ++mk.unlogged;
  };
  // --span: the parts the log's earlier run made that stand as it made
  // them; a part to be made whose place holds the log's own earlier part
  // (as its record line says) is made anew over it. Each file of which
  // more parts are made is read first: it must still be the file its
  // earlier parts were cut from, or none of its parts is made, unless all
  // of its discs are made in this run, which makes them all anew.
  std::unordered_set<std::string_view> stood;
  if (!r.cuts.parts.empty()) {
    r.spanon = span::discsof(r.cuts, r.plan, v);
    for (const span::cutfile &cf : r.cuts.files) {
      std::set<int> discsof;
      std::vector<const std::string *> tomake;
      for (const std::string &p : cf.parts) {
        const auto on = r.spanon.find(p);
        if (on == r.spanon.end())
          continue;
        discsof.insert(on->second);
        if (!mk.selected(on->second))
          continue;
        const auto was = logged.find(p);
        if (was != logged.end()) {
          // A part that stands as its log recorded it is held against the
          // digest the log gives it (read back or not).
          const bool own = asrecorded(*was->second, on->second);
          std::error_code why = own ? aslogged(*was->second, on->second) : std::error_code();
          if (!why && span::partstands(r.parts, p, on->second, base, r.mc.root, curdir,
                                       mk.vol.timegrainns, std::string(was->second->part.hex))) {
            if (!own)
              why = aslogged(*was->second, on->second);
            if (!why) {
              stood.insert(p);
              continue;
            }
          }
          if (why)
            madeagain(p, on->second, why);
        }
        tomake.push_back(&p);
      }
      if (tomake.empty())
        continue;
      span::making &w = r.parts.whole[cf.original];
      const auto from = cutfrom.find(cf.original);
      std::error_code changed;
      if (from != cutfrom.end())
        changed = span::sameascut(r.parts, cf.original, cf.bytes, r.mc.root, curdir,
                                  std::string(from->second));
      const bool all = mk.selected(*discsof.begin()) && mk.selected(*discsof.rbegin());
      std::string named;
      for (const int d : discsof)
        named += (named.empty() ? "" : ", ") + std::to_string(d);
      if (changed && (changed != discmixerr::changed || !all)) {
        // Never a set of two versions: none of its parts is made now.
        w.failed = true;
        w.refused = discmixerr::cut_changed;
        ++r.parts.refused;
        std::cerr << "Not cut further: " << shown(cf.original) << ": "
                  << (changed == discmixerr::changed
                          ? std::string("it changed since its earlier parts were made")
                          : changed.message())
                  << "; none of its parts is made: its discs (" << named
                  << ") are to be made again together (--discs " << *discsof.begin() << '-'
                  << *discsof.rbegin() << ")" << std::endl;
        continue;
      }
      if (changed) {
        std::cerr << "Changed since its earlier parts were made: " << shown(cf.original)
                  << "; all its parts (discs " << named << ") are made anew from it" << std::endl;
        w.logged.clear();
        tomake.clear();
        for (const std::string &p : cf.parts) {
          stood.erase(p);
          tomake.push_back(&p);
        }
      }
      w.planned = static_cast<int>(tomake.size());
      for (const std::string *p : tomake) {
        const auto was = logged.find(*p);
        const auto on = r.spanon.find(*p);
        if (was != logged.end() && on != r.spanon.end() && asrecorded(*was->second, on->second))
          r.parts.replace.insert(*p);
      }
    }
  }
  // A log is continued only with the plan it was made for: a file it made
  // that still stands must be on the same disc in this plan, or the discs
  // would hold both plans at once.
  if (r.same && !r.earlier.moves.empty()) {
    std::unordered_map<std::string_view, int> discof;
    std::size_t k = 0;
    for (const discsummary &d : r.plan.discs)
      for (; k < d.end; ++k)
        if (!r.plan.steps[k].drop)
          discof.emplace(v[r.plan.steps[k].record].file, d.disc);
    std::unordered_map<std::string_view, int> last;
    for (const movelog::moved &e : r.earlier.moves)
      last[e.file] = e.disc;
    for (const auto &e : last) {
      const auto now = discof.find(e.first);
      if (now != discof.end() && now->second == e.second)
        continue;
      ondisc place;
      platform::entryinfo info;
      if (!placeondisc(curdir, std::string(e.first), e.second, place) ||
          measureplace(*r.logdir, place.dir, place.name, info) ||
          info.type != platform::entryinfo::file)
        continue;
      std::cerr << "discmix: " << shown(r.logpath)
                << " was made for a plan that this tree no longer gives: " << shown(e.first)
                << " stands on disc " << e.second << " there, "
                << (now == discof.end() ? std::string("and is on no disc now")
                                        : "and is on disc " + std::to_string(now->second) + " now")
                << "; 'discmix --undo " << shown(r.logdir->path)
                << "' takes back what it made. Nothing was touched." << std::endl;
      return 1;
    }
  }
  std::size_t at = 0;
  for (const discsummary &d : r.plan.discs) {
    for (; at < d.end; ++at) {
      const planstep step = r.plan.steps[at];
      if (step.drop || !mk.selected(d.disc))
        continue;
      const files &f = v[step.record];
      ++mk.pr.discs[d.disc].files;
      const auto was = logged.find(f.file);
      if (stood.count(f.file)) {
        mk.done.insert(f.file);
        if (!was->second->digest.empty())
          mk.logged.emplace(f.file, was->second->digest);
        continue;
      }
      if (was != logged.end() && was->second->part.count == 0 &&
          alreadymade(r.copy, r.mc, curdir, f.file.str(), d.disc, mk.vol.timegrainns)) {
        const std::string file = f.file.str();
        // A copy counted as there takes its digest from the log that
        // recorded it, never from what lies there now: a copy whose bytes
        // are not those any more is made again.
        const std::error_code rotted = r.copy ? aslogged(*was->second, d.disc) : std::error_code();
        // --verify means verified: a copy found there is read back too, and
        // one that differs is made again.
        const std::error_code differs = !rotted && r.copy && req.verify
                                            ? samecopy(r.mc, curdir, file, d.disc)
                                            : std::error_code();
        if (!rotted && differs != discmixerr::copy_differs) {
          mk.done.insert(f.file);
          if (r.copy && !was->second->digest.empty())
            mk.logged.emplace(f.file, was->second->digest);
          continue;
        }
        if (rotted) {
          madeagain(file, d.disc, rotted);
        } else {
          std::cerr << "Differs from its original: " << shown(file) << "; the copy is made again"
                    << std::endl;
          ++mk.differed;
        }
        mk.redo.insert(f.file);
      }
      const std::uint64_t bytes = static_cast<std::uint64_t>(f.size);
      mk.need += (bytes + mk.vol.cluster - 1) / mk.vol.cluster * mk.vol.cluster;
      ++mk.pr.files;
      mk.pr.bytes += static_cast<std::int64_t>(f.size);
    }
  }
  if (r.copy && mk.need > mk.vol.freebytes) {
    std::cerr << "discmix: " << shown(r.newdir ? r.req.copyto : r.mc.target.path) << " has "
              << mk.vol.freebytes << " bytes free; the copies need " << mk.need
              << " (each file in whole clusters of " << mk.vol.cluster << " bytes)" << m.nothing
              << "; --discs K-M makes some discs only" << std::endl;
    return 1;
  }
  // A temporary file that a killed copy of DIR's log left goes before
  // anything is copied, whatever this run's plan.
  if (r.copy && !r.text.empty() && r.earlier.problem.empty() &&
      r.earlier.mode == movelog::logmode::copy)
    removetemps(r.earlier, r.mc.target);
  // So does one of a part (--span) that a killed link run left.
  if (!r.copy && r.same && !r.earlier.temps.empty())
    removetemps(r.earlier, r.mc.root);
  return 0;
}

// Begins the log again (a link or copy log with its header), or continues
// it after its last whole line (a line that a killed run left half written
// goes). Only now is anything of an earlier log given up.
int beginlog(run &r, std::ostream &myfile) {
  const mode &m = *r.m;
  if (r.copy && r.newdir) {
    if (int status = holddir(r, true))
      return status;
    r.logpath = movelog::logpath(r.mc.target.path);
  }
  if (!r.log.open())
    if (std::error_code why = platform::openlog(*r.logdir, logname, true, r.log))
      return refuselog(r, why);
  // What a link test of a killed run left in the root goes before the log
  // that names it is given up.
  if (!r.copy)
    removelinktests(r.earlier, r.mc.root);
  std::error_code ec = r.same ? platform::cutlog(r.log, static_cast<std::int64_t>(r.textform.whole))
                              : platform::emptylog(r.log);
  if (ec) {
    std::cerr << "Cannot create the " << m.logword << " " << shown(r.logpath) << ": "
              << ec.message() << m.nothing << std::endl;
    return 1;
  }
  // A continued log reached through another spelling of its root goes on
  // naming its files as it began.
  if (r.same && !r.logroot.empty())
    r.st.logroot = r.logroot;
  if (m.continues && !r.same) {
    myfile << movelog::headerline(m.log, r.plantag, curdir) << std::endl;
    if (!myfile) {
      std::cerr << "Cannot write the " << m.logword << " " << shown(r.logpath) << m.nothing
                << std::endl;
      return 1;
    }
  }
  return 0;
}

// Makes the file `file` of disc `num`, of `size` bytes, with `make`, the
// status line told when it starts and once it is done.
template <class Make>
moveresult withprogress(progress &pr, const std::string &file, int num, double size, Make make) {
  filestarts(pr, num, file);
  moveresult out = make();
  if (!out.ec)
    bytescopied(pr, static_cast<std::int64_t>(size));
  filehandled(pr, num, !out.ec, false, static_cast<std::int64_t>(size));
  return out;
}

// Flushes the copies that wait and renames them into place; each that
// cannot be is named and counted as not made, its bytes off its disc's
// total (a group never outlasts its disc).
void settle(making &mk, runstate &st, const char *notdone, bool finish,
            std::unordered_set<std::string> *failed) {
  settlebatch(
      mk.batch,
      [&](const pendingcopy &p, const std::error_code &ec) {
        ++st.notmoved;
        st.size -= static_cast<double>(p.bytes);
        // Not on its disc: no manifest names it.
        if (failed)
          failed->insert(p.file);
        if (st.aside)
          st.aside();
        std::cerr << notdone << ": " << p.file << " -> " << shown(p.shown) << ": "
                  << shown(ec.message()) << std::endl;
      },
      finish);
}

// What the run does with each taken file: moves it, or links or copies it
// (passing over the discs not asked for and the files made already).
action makeaction(run &r) {
  const mode &m = *r.m;
  action act;
  act.notdoneword = m.notdone;
  act.notdoneline = m.notdoneline;
  movecontext &mc = r.mc;
  making &mk = r.mk;
  if (!m.continues) {
    // The classic run's progress is its frames; a run with options on a
    // terminal has the status line.
    if (!r.mk.pr.live) {
      act.make = [&mc](std::string_view file, int num, double size) {
        return movefilezomg(std::string(file), num, size, mc);
      };
      return act;
    }
    act.make = [&mc, &mk](std::string_view name, int num, double size) {
      const std::string file(name);
      return withprogress(mk.pr, file, num, size,
                          [&] { return movefilezomg(file, num, size, mc); });
    };
    return act;
  }
  act.passover = [&mk](const files &f, int disc) {
    if (!mk.selected(disc))
      return true;
    if (!mk.done.count(f.file))
      return false;
    filehandled(mk.pr, disc, true, true, 0);
    return true;
  };
  // A root whose file system cannot link: every file is named with the
  // reason, and no disc folder is made for links that cannot be.
  // Its files are named in the log before they are made.
  const std::error_code nolinks =
      r.copy ? std::error_code()
             : linkprobe(mc.root, [&r](const std::string &a, const std::string &b) {
                 *r.st.myfile << movelog::linktestline(a, b) << std::endl;
                 return logok(r.st);
               });
  const bool copy = r.copy, verify = r.req.verify, hashed = r.req.manifest;
  runstate &st = r.st;
  const char *notdone = m.notdone;
  std::unordered_set<std::string> *failed = &r.failed;
  act.make = [&mc, &mk, &st, nolinks, copy, verify, hashed, notdone, failed](std::string_view name,
                                                                             int num, double size) {
    const std::string file(name);
    if (nolinks) {
      moveresult out;
      out.ec = nolinks;
      out.destination = placefile(curdir, file, num, platform::sep).destination;
      return out;
    }
    if (!copy)
      return withprogress(mk.pr, file, num, size, [&] { return linkfile(file, num, size, mc); });
    filestarts(mk.pr, num, file);
    // Each temporary is named in the log before it is made; the count of
    // the file's log line names it.
    const temprecorder record = [&st](const std::string &part) {
      *st.myfile << movelog::templine(part) << std::endl;
      return logok(st);
    };
    // A file of the tree named like a copy's temporary may go where a copy
    // of the group waits under that name: the group goes into place first.
    const std::size_t cut = file.rfind(platform::sep);
    const std::string base = cut == std::string::npos ? file : file.substr(cut + 1);
    // Only such a name is looked for among the group's, not every file's.
    if (base.rfind(".discmix-", 0) == 0 &&
        std::any_of(mk.batch.files.begin(), mk.batch.files.end(),
                    [&base](const pendingcopy &p) { return p.temp == base; }))
      settle(mk, st, notdone, false, failed);
    // Without --verify copies go in groups: written one by one, flushed
    // together, then renamed into place (a copy read back must be flushed
    // on its own first).
    mk.batch.base = &discbase(mc);
    moveresult out = copyfile(
        file, num, size, mc, st.counter, record, verify,
        [&mk](std::int64_t n) { bytescopied(mk.pr, n); }, mk.redo.count(file) != 0, hashed,
        verify ? nullptr : &mk.batch);
    filehandled(mk.pr, num, !out.ec, false, static_cast<std::int64_t>(size));
    if (batchfull(mk.batch))
      settle(mk, st, notdone, false, failed);
    return out;
  };
  return act;
}

// Runs --after-disc's command for each disc once it is made (a disc not
// asked for, or one some file of which failed, gets none); a command that
// fails stops the run, and `stopped` says so.
void whenfinished(run &r, action &act, bool &stopped) {
  if (r.req.afterdisc.empty())
    return;
  act.finished = [&r, &stopped, failedbefore = 0](int disc, std::size_t from,
                                                  std::size_t to) mutable {
    const int failed = r.st.notmoved - failedbefore;
    failedbefore = r.st.notmoved;
    if (r.m->continues && !r.mk.selected(disc))
      return true;
    if (failed > 0) {
      std::cerr << "discmix: --after-disc is not run for disc " << disc << ": " << failed
                << (failed == 1 ? " file of it was" : " files of it were") << " not made"
                << std::endl;
      return true;
    }
    std::vector<std::string> names;
    for (std::size_t k = from; k < to; ++k)
      if (!r.plan.steps[k].drop)
        names.push_back(listpath(curdir, v[r.plan.steps[k].record].file.str()));
    const std::string &base = r.copy ? r.mc.target.path : curdir;
    const std::string folder =
        (base.back() == platform::sep ? base : base + platform::sep) + discname(disc);
    // The disc totals leave their line open, and a status line stands in
    // place: the command's own output starts anew.
    if (r.st.aside)
      r.st.aside();
    else
      std::cout << std::endl;
    stopped = !afterdisc(r.req.afterdisc, disc, folder, names, r.req.startdir, std::cerr);
    return !stopped;
  };
}

// The digest of this plan (64 hex digits): the text `head`, then each file
// with its size and disc, its path as `path` gives it. Empty on a failure
// of the system's hash.
template <class Path> std::string plandigest(const run &r, const std::string &head, Path path) {
  platform::hashing h;
  platform::digest d;
  std::string text = head;
  bool ok = !platform::hashstart(h);
  std::size_t k = 0;
  for (const discsummary &s : r.plan.discs)
    for (; k < s.end; ++k) {
      if (r.plan.steps[k].drop)
        continue;
      const files &f = v[r.plan.steps[k].record];
      text += std::to_string(s.disc) + ' ' + std::to_string(static_cast<std::uint64_t>(f.size)) +
              ' ' + path(f.file.str()) + '\n';
      // Hashed in pieces: a million paths are not held as one text.
      if (text.size() >= (std::size_t{1} << 20)) {
        ok = ok && !platform::hashadd(h, text.data(), text.size());
        text.clear();
      }
    }
  ok = ok && !platform::hashadd(h, text.data(), text.size()) && !platform::hashend(h, d);
  return ok ? manifest::hex(d) : std::string();
}

// The identity that a log of an older build, which names no set, gave its
// discs: the digest of the plan with the root as the log spells it.
std::string derivedidentity(const run &r) {
  const std::string &root = r.logroot.empty() ? curdir : r.logroot;
  const std::string hex = plandigest(r, r.plantag + '\n' + root + '\n', [&](std::string p) {
    respellpath(p, curdir, root);
    return p;
  });
  return hex.substr(0, 32);
}

// A new set's identity: its time to the nanosecond, the digest of its plan
// (paths below the root: its spelling plays no part) and 16 random bytes,
// hashed into 32 hex digits, so that two runs never make one, not even of
// one tree whose names and sizes stayed.
std::string newidentity(const run &r) {
  const std::string plan =
      plandigest(r, r.plantag + '\n', [](const std::string &p) { return listpath(curdir, p); });
  unsigned char noise[16];
  if (plan.empty() || platform::randombytes(noise, sizeof noise))
    return {};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::string text = std::to_string(ns) + ' ' + plan + ' ';
  text.append(reinterpret_cast<const char *>(noise), sizeof noise);
  platform::hashing h;
  platform::digest d;
  if (platform::hashstart(h) || platform::hashadd(h, text.data(), text.size()) ||
      platform::hashend(h, d))
    return {};
  return manifest::hex(d).substr(0, 32);
}

// The identity of the set of discs that this run makes, once its first
// manifest is to be written: the one its log names (a continuation); for a
// continued log of an older build, whose discs have manifests and no set
// line, the one that build derived; otherwise a new one, named in the log
// before any disc tells it. Empty when none could be made.
std::string setidentity(run &r) {
  if (r.same && !r.earlier.set.empty())
    return r.earlier.set;
  if (r.same && !r.earlier.manifests.empty())
    return derivedidentity(r);
  std::string id = newidentity(r);
  if (!id.empty()) {
    *r.st.myfile << movelog::setline(id) << std::endl;
    if (!logok(r.st))
      return {};
  }
  return id;
}

// --manifest: every file made gets its digest (a copy's computed on the
// way, any other file read once where it now lies), which follows its log
// line; and every disc, once made, gets its manifest
// files, each named in the log before it is written (and before the
// command after the disc runs, so that they are part of what it is handed).
void withmanifests(run &r, action &act) {
  if (!r.req.manifest)
    return;
  const platform::folder &base = r.copy ? r.mc.target : r.mc.root;
  // The digest of `file` as it lies on disc `disc`.
  auto digestof = [&base](const std::string &file, int disc, manifest::line &out) {
    ondisc at;
    platform::folder f;
    platform::digest d;
    std::error_code ec;
    if (!placeondisc(curdir, file, disc, at))
      return std::error_code(discmixerr::not_below_root);
    if (!(ec = platform::holdbelow(base, at.dir, f)))
      ec = manifest::hashfile(f, at.name, d, out.bytes);
    out.rel = listpath(curdir, file);
    out.hex = manifest::hex(d);
    return ec;
  };
  mover inner = act.make;
  act.make = [&r, inner, digestof](std::string_view name, int num, double size) {
    const std::string file(name);
    moveresult out = inner(name, num, size);
    if (out.ec) {
      r.failed.insert(file);
      return out;
    }
    manifest::line l;
    // A copy's digest was computed on the way; any other file is read once
    // where it now lies.
    if (!out.digest.empty()) {
      l.rel = listpath(curdir, file);
      l.bytes = static_cast<std::int64_t>(size);
      l.hex = out.digest;
    } else if (std::error_code ec = digestof(file, num, l)) {
      ++r.manifesterrors;
      std::cerr << "No digest: " << shown(out.destination) << ": " << ec.message() << std::endl;
      r.failed.insert(file);
      return out;
    }
    out.record += (out.record.empty() ? "" : "\n") + movelog::digestline(l.hex);
    r.digests.emplace(file, std::move(l));
    return out;
  };
  auto after = act.finished;
  act.finished = [&r, &base, digestof, after](int disc, std::size_t from, std::size_t to) {
    if (r.m->continues && !r.mk.selected(disc))
      return after ? after(disc, from, to) : true;
    std::vector<manifest::line> lines;
    for (std::size_t k = from; k < to; ++k) {
      if (r.plan.steps[k].drop)
        continue;
      const files &f = v[r.plan.steps[k].record];
      const std::string file = f.file.str();
      // Each digest is needed for its own disc alone: a million files are
      // not held to the end of the run. A copy that failed after its digest
      // was taken (its group's flush or rename) is not on the disc.
      const auto made = r.digests.find(file);
      if (r.failed.count(file)) {
        if (made != r.digests.end())
          r.digests.erase(made);
        continue;
      }
      if (made != r.digests.end()) {
        lines.push_back(std::move(made->second));
        r.digests.erase(made);
        continue;
      }
      // A file an earlier run of this log made: a copy's digest is the one
      // the log recorded (held against its bytes before the run began); a
      // link is read where it stands.
      if (!r.mk.done.count(f.file))
        continue;
      manifest::line l;
      if (const auto logged = r.mk.logged.find(f.file); logged != r.mk.logged.end()) {
        l.rel = listpath(curdir, file);
        l.bytes = static_cast<std::int64_t>(f.size);
        l.hex = std::string(logged->second);
        lines.push_back(std::move(l));
        continue;
      }
      if (std::error_code ec = digestof(file, disc, l)) {
        ++r.manifesterrors;
        std::cerr << "No digest: " << shown(file) << " on disc " << disc << ": " << ec.message()
                  << std::endl;
        continue;
      }
      lines.push_back(std::move(l));
    }
    platform::folder discdir;
    if (!lines.empty() && !platform::holdbelow(base, discname(disc), discdir)) {
      manifest::discinfo info;
      info.disc = disc;
      info.discs = static_cast<int>(r.plan.discs.size());
      info.plan = r.plantag;
      info.made = manifest::now();
      if (r.setid.empty())
        r.setid = setidentity(r);
      if (r.st.logfailed)
        return false;
      info.set = r.setid;
      // The whole set's files and bytes as the plan has them, the same on
      // every disc of the set: a restore short of discs tells from them
      // what waits for the discs not given.
      info.setfiles = info.setbytes = 0;
      double setbytes = 0;
      for (const discsummary &d : r.plan.discs) {
        info.setfiles += d.files;
        setbytes += d.bytes;
      }
      info.setbytes = static_cast<std::int64_t>(setbytes);
      manifest::disctext t = manifest::maketexts(info, lines);
      if (r.req.span)
        t.info += span::disclines(r.parts, r.spanon, disc, curdir);
      const std::pair<std::string, const std::string *> both[] = {
          {manifest::sumsname(disc), &t.sums}, {manifest::infoname(disc), &t.info}};
      for (const auto &one : both) {
        platform::hashing h;
        platform::digest d;
        std::error_code ec = platform::hashstart(h);
        if (!ec)
          ec = platform::hashadd(h, one.second->data(), one.second->size());
        if (!ec)
          ec = platform::hashend(h, d);
        // Named in the log before it is made, so that undo knows it as the run's own.
        if (!ec) {
          *r.st.myfile << movelog::manifestline(manifest::hex(d), one.first) << std::endl;
          if (!logok(r.st))
            return false;
        }
        const manifest::ownmanifest own = [&r, disc, &one](const std::string &hex) {
          for (const movelog::manifestfile &m : r.earlier.manifests)
            if (r.same && m.disc == disc && m.name == one.first && m.hex == hex)
              return true;
          return false;
        };
        if (!ec)
          ec = manifest::writeat(discdir, one.first, *one.second, own);
        if (ec) {
          ++r.manifesterrors;
          std::cerr << "Manifest not written: " << shown(discdir.path + platform::sep + one.first)
                    << ": " << ec.message() << std::endl;
        }
      }
    }
    return after ? after(disc, from, to) : true;
  };
}

// --span: a part of a file cut into parts is made from its range of the
// whole file instead (in a move, the whole file goes once its last part
// stands).
void withspans(run &r, action &act) {
  if (r.cuts.parts.empty())
    return;
  if (r.spanon.empty())
    r.spanon = span::discsof(r.cuts, r.plan, v);
  mover inner = act.make;
  act.make = [&r, inner](std::string_view name, int num, double size) {
    const std::string file(name);
    if (!r.cuts.parts.count(file))
      return inner(name, num, size);
    const span::linewriter write = [&r](const std::string &line) {
      *r.st.myfile << line << std::endl;
      return logok(r.st);
    };
    auto make = [&] {
      moveresult out =
          span::makepart(r.parts, file, num, r.mc, r.m->continues, r.st.counter, write);
      // Parts removed again (their file changed while it was cut) are on
      // no disc: no manifest names them.
      for (std::string &p : r.parts.dropped)
        r.failed.insert(std::move(p));
      r.parts.dropped.clear();
      return out;
    };
    if (r.m->continues || r.mk.pr.live)
      return withprogress(r.mk.pr, file, num, size, make);
    return make();
  };
}

// A run that cuts files into parts needs their room beside the originals
// (links and moves alike; a copy run counts them with its copies): told
// before anything is touched. Returns 1 when it is not there.
int spanroomfree(run &r) {
  if (r.cuts.parts.empty() || r.copy)
    return 0;
  platform::volumeinfo vol;
  if (std::error_code ec = platform::volumeof(r.mc.root, vol)) {
    std::cerr << "Cannot tell the free space of " << shown(curdir) << ": " << ec.message()
              << r.m->nothing << std::endl;
    return 1;
  }
  const std::uint64_t need = span::extraroom(r.cuts, vol.cluster);
  if (need <= vol.freebytes)
    return 0;
  std::cerr << "discmix: " << shown(curdir) << " has " << vol.freebytes
            << " bytes free; the parts of the files cut into parts need " << need
            << " beside their originals (each part in whole clusters of " << vol.cluster
            << " bytes)" << r.m->nothing << std::endl;
  return 1;
}

// Carries out the plan into the log `myfile`, then the summary; returns the
// exit status.
int carryout(run &r, std::ostream &myfile) {
  const mode &m = *r.m;
  runstate &st = r.st;
  const runrequest &req = r.req;
  const bool quiet = req.verbosity < 0;
  // A run with options on a terminal shows one status line, where the
  // classic run redraws its screen; -q shows neither, only the summary.
  const bool terminal = platform::outputisconsole();
  const bool statusline = req.options && terminal && !quiet;
  const bool discs = m.discs && !(req.options && (terminal || quiet));
  st.console = discs ? &std::cout : nullptr;
  st.myfile = &myfile;
  st.jokes = req.jokes;
  // Links and copies leave their originals in place: the console says what
  // was made (the log keeps the words that later runs read back).
  if (r.copy) {
    st.doneword = "copied";
    st.notdonecount = "not copied (the originals stay in place): ";
  } else if (m.continues) {
    st.doneword = "linked";
    st.notdonecount = "not linked (the originals stay in place): ";
  }
  progress &pr = r.mk.pr;
  if (req.options) {
    for (const planstep &step : r.plan.steps)
      if (!step.drop)
        ++st.tomove;
    // The move run's discs: every file of every disc is to be moved (a link
    // or copy run counted its own, the discs asked for alone).
    if (!m.continues) {
      std::size_t at = 0;
      for (const discsummary &d : r.plan.discs) {
        discprogress &dp = pr.discs[d.disc];
        for (; at < d.end; ++at)
          if (!r.plan.steps[at].drop) {
            ++dp.files;
            ++pr.files;
            pr.bytes += static_cast<std::int64_t>(v[r.plan.steps[at].record].size);
          }
      }
    }
  }
  if (m.continues || statusline) {
    pr.out = quiet || (!r.copy && !statusline) ? nullptr : &std::cout;
    pr.live = statusline;
    pr.width = platform::consolewidth();
    pr.target = r.copy ? r.mc.target.path : curdir;
    pr.verb = r.copy ? "copied" : m.continues ? "linked" : "moved";
    startprogress(pr);
  }
  if (statusline) {
    st.jokelines = &std::cout;
    st.aside = [&pr] { aside(pr); };
  }
  action act = makeaction(r);
  withspans(r, act);
  bool stopped = false;
  takeempty(r, act, true);
  whenfinished(r, act, stopped);
  // A disc's copies all stand under their real names before its totals,
  // its manifests and its command.
  if (r.copy)
    act.beforetotals = [&r, before = act.beforetotals](int disc) {
      settle(r.mk, r.st, r.m->notdone, true, &r.failed);
      if (before)
        before(disc);
    };
  withmanifests(r, act);
  // A disc's folders that the moves held are let go once its files are
  // made, before its manifests and its command take it.
  act.finished = [&r, after = act.finished](int disc, std::size_t from, std::size_t to) {
    letgodisc(r.mc);
    return after ? after(disc, from, to) : true;
  };
  filldiscs(st, v, r.plan, act);
  // With -v, what could not be kept held and so was resolved anew.
  if (r.req.verbosity > 0)
    std::cerr << heldfallbacks(r.mc.sources, r.mc.discs);
  letgoall(r.mc);
  // A run stopped early settles what it wrote.
  settle(r.mk, st, m.notdone, true, &r.failed);
  if (!st.logfailed)
    finalframe(st);
  if (m.continues || statusline)
    endprogress(pr);
  st.aside = nullptr;
  if (st.logfailed) {
    std::cerr << "Cannot write the " << m.logword << " " << shown(r.logpath)
              << "; stopped before the next " << m.next << std::endl;
    return 2;
  }
  // A copy run's console showed its progress alone; what is left where it
  // is and the summary it tells as every run does.
  if (!discs) {
    st.console = &std::cout;
    for (const planstep &step : r.plan.steps)
      if (step.drop)
        toobignotice(st, v[step.record]);
  }
  // Runs with options say what the packer proved; the log keeps its lines.
  const bool sayoptimal = r.req.options && r.req.pack == packer::fewest;
  const int bound = sayoptimal ? std::max(r.plan.bound, lowerbound(r.c, v).strong) : 0;
  v.clear();
  finalsummary(st);
  if (sayoptimal)
    writeoptimal(std::cout, static_cast<int>(r.plan.discs.size()), bound, r.c.media);
  writeexcluded(std::cout, r.exclude);
  if (req.options)
    saidleftout(r);
  // A command that failed stopped the run: the files of the discs after it
  // stay, and the summary counts them (the progress line that said so may
  // not have been shown, with -q).
  if (stopped && st.tomove > st.taken)
    std::cout << "stopped before their disc (left where they are): " << st.tomove - st.taken
              << std::endl;
  if (r.manifesterrors > 0)
    std::cout << "manifest problems (named above): " << r.manifesterrors << std::endl;
  if (r.parts.errors > 0)
    std::cout << "files cut into parts not removed (named above): " << r.parts.errors << std::endl;
  if (r.mk.differed > 0)
    std::cout << "copies made again (they differed from their originals): " << r.mk.differed
              << std::endl;
  if (r.mk.unlogged > 0)
    std::cout << "made again (their bytes were not those their log recorded): " << r.mk.unlogged
              << std::endl;
  if (r.parts.changed > 0)
    std::cout << "files cut into parts that changed while they were cut, their parts removed "
                 "(named above): "
              << r.parts.changed << std::endl;
  if (r.parts.refused > 0)
    std::cout << "files cut into parts not cut further, changed since their earlier parts "
                 "(named above): "
              << r.parts.refused << std::endl;
  myfile.flush();
  if (!myfile) {
    std::cerr << "Cannot write the " << m.logword << " " << shown(r.logpath) << std::endl;
    return 2;
  }
  return st.notmoved > 0 || st.skipped > 0 || r.emptyfailed > 0 || r.manifesterrors > 0 ||
                 r.parts.errors > 0 || r.parts.changed > 0 || r.parts.refused > 0 || stopped
             ? 2
             : 0;
}

} // namespace

int split(const char *given, const std::error_code &rootec, const runrequest &req) {
  run r(req);
  if (int status = holdroot(r, given, rootec))
    return status;
  if (int status = openlogs(r))
    return status;
  if (int status = checkearlier(r))
    return status;
  walkandplan(r);
  if (req.manifest)
    if (int status = manifestsinthetree(r))
      return status;
  if (req.dryrun)
    return preview(r);
  if (r.m->continues)
    if (int status = readymaking(r))
      return status;
  if (int status = spanroomfree(r))
    return status;
  movelog::logbuf buf(r.log);
  std::ostream myfile(&buf);
  if (int status = beginlog(r, myfile))
    return status;
  return carryout(r, myfile);
}

int classic(int argc, char **argv, bool &paused) {
  // The change into the root comes before the argument count is looked at;
  // its outcome is looked at once the count is right.
  std::error_code rootec;
  if (argc >= 2)
    rootec = platform::changedir(argv[1]);
  if (argc != 2) {
    std::cout << usagetext << std::flush;
    platform::pausekey();
    paused = true;
    return 1;
  }
  return split(argv[1], rootec, runrequest{});
}
