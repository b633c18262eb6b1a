#include "relocation/move.h"

#include "common/common.h"
#include "common/errors.h"
#include "platform/platform.h"
#include "relocation/explode.h"

#include <algorithm>
#include <iterator>

std::string discname(int num) {
  return "Disc" + platform::itoa10(num);
}

bool isdiscname(std::string_view name) {
  return name.size() > 4 && name.compare(0, 4, "Disc") == 0 &&
         name.find_first_not_of("0123456789", 4) == std::string_view::npos;
}

placement placefile(const std::string &root, std::string_view file, int num, char sep) {
  placement p;
  // A top folder ("/", "C:\") already ends in the separator; any other root
  // must be followed by one in the file's path.
  const bool top = !root.empty() && root.back() == sep;
  if (root.empty() || file.compare(0, root.size(), root) != 0)
    return p;
  if (!top && (file.size() <= root.size() || file[root.size()] != sep))
    return p;
  std::string below(file.substr(root.size()));
  std::vector<std::string> pieces = explode(below, std::string(1, sep));
  if (pieces.empty())
    return p;
  // A "." or ".." piece (or, where the separator is a backslash, a piece
  // holding the other separator or a drive colon) could lead out of the
  // root. The walk never makes such a path; a move log could hold one.
  for (const std::string &piece : pieces)
    if (piece == "." || piece == ".." ||
        (sep == '\\' && piece.find_first_of("/:") != std::string::npos))
      return p;
  p.newdir = root;
  if (!top)
    p.newdir += sep;
  p.newdir += discname(num);
  std::string folder = p.newdir + sep;
  p.folders.push_back(folder);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    folder += pieces[i];
    folder += sep;
    p.folders.push_back(folder);
  }
  // The destination keeps every separator below the root as the file's own
  // path has it; only a top folder's own separator is not doubled.
  p.destination = p.newdir;
  if (below.front() != sep)
    p.destination += sep;
  p.destination += below;
  p.ok = true;
  return p;
}

std::string moveresult::reason() const {
  if (!ec)
    return {};
  if (badfolder.empty())
    return ec.message();
  return "cannot create folder " + badfolder + ": " + folderec.message();
}

std::error_code startmoves(movecontext &ctx) {
  if (std::error_code ec = platform::holdcwd(ctx.root))
    return ec;
  startheld(ctx.sources);
  startheld(ctx.discs);
  return {};
}

void startheld(heldfolders &hf) {
  // Each folder kept is a descriptor on Linux: the files' own and the disc's
  // take a quarter of what the process may open, a copy group half, and the
  // rest is left for the run's own (its log, root, watches, listings).
  holdatmost(hf, platform::openfileroom() / 8);
  letgo(hf);
}

void holdatmost(heldfolders &hf, std::size_t most) {
  hf.most = std::clamp<std::size_t>(most, 4, 65536);
}

std::string heldfallbacks(const heldfolders &a, const heldfolders &b) {
  std::string out;
  const std::size_t gone = a.letgone + b.letgone;
  if (gone > 0)
    out += "Folders let go for room (at most " + std::to_string(a.most) + " and " +
           std::to_string(b.most) + " held, by the open-file limit): " + std::to_string(gone) +
           "; each was resolved anew for its next file\n";
  const std::size_t unwatched = a.watch.unwatched + b.watch.unwatched;
  if (unwatched > 0) {
    const std::error_code why = a.watch.unwatched > 0 ? a.watch.whyunwatched : b.watch.whyunwatched;
    out +=
        "Folder watches that could not be made: " + std::to_string(unwatched) + " (" +
        why.message() +
        (why == std::errc::no_space_on_device ? ": the user's inotify watches are used up" : "") +
        "); those folders were resolved anew for each file\n";
  }
  return out;
}

void letgo(heldfolders &hf) {
  hf.byname.clear();
  platform::startwatch(hf.watch);
}

bool stillheld(heldfolders &hf) {
  if (platform::heldstill(hf.watch))
    return true;
  hf.byname.clear();
  return false;
}

bool bothheld(heldfolders &a, heldfolders &b) {
  const platform::bothstill still = platform::heldstill(a.watch, b.watch);
  if (!still.a)
    a.byname.clear();
  if (!still.b)
    b.byname.clear();
  return still.a && still.b;
}

const platform::folder *heldfrom(heldfolders &hf, const platform::folder &base,
                                 const std::string &rel, platform::folder &local,
                                 std::error_code &why, bool keep) {
  keep = keep && hf.watch.keeps;
  if (keep)
    if (const platform::folder *held = findheld(hf, rel))
      return held;
  if ((why = platform::holdbelow(base, rel, local)))
    return nullptr;
  if (keep && platform::watchheld(hf.watch, base, rel, local))
    return keepheld(hf, rel, std::move(local));
  return &local;
}

void letgodisc(movecontext &ctx) {
  // Its folders go on (removed, renamed, burned) without their watch.
  letgo(ctx.discs);
  ctx.made.clear();
  ctx.disc = 0;
}

void letgoall(movecontext &ctx) {
  letgodisc(ctx);
  letgo(ctx.sources);
}

const platform::folder *findheld(heldfolders &hf, const std::string &rel) {
  const auto at = hf.byname.find(rel);
  if (at == hf.byname.end())
    return nullptr;
  at->second.used = ++hf.clock;
  return &at->second.dir;
}

const platform::folder *keepheld(heldfolders &hf, const std::string &rel, platform::folder dir) {
  // Full: the half used least recently goes at once, so that a run whose
  // folders are more than `most` looks over the held ones once for every
  // `most / 2` folders it holds, not once a folder.
  if (hf.byname.size() >= hf.most && !hf.byname.empty()) {
    std::vector<std::uint64_t> uses;
    uses.reserve(hf.byname.size());
    for (const auto &kv : hf.byname)
      uses.push_back(kv.second.used);
    auto middle = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 2);
    std::nth_element(uses.begin(), middle, uses.end());
    const std::uint64_t keepfrom = *middle;
    const std::size_t before = hf.byname.size();
    for (auto it = hf.byname.begin(); it != hf.byname.end();)
      it = it->second.used < keepfrom ? hf.byname.erase(it) : std::next(it);
    hf.letgone += before - hf.byname.size();
  }
  heldfolders::entry &e = hf.byname[rel];
  e.dir = std::move(dir);
  e.used = ++hf.clock;
  return &e.dir;
}

namespace {

// Names joined by the separator, the first `n` of them.
std::string joinednames(const std::vector<std::string> &names, std::size_t n) {
  std::string rel;
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0)
      rel += platform::sep;
    rel += names[k];
  }
  return rel;
}

// Holds the disc folder chain `names` below `base` into `local`, or finds
// it held in `ctx`; makes what is missing, parents first. A level that this
// disc's moves made or found already is not looked for again: the chain is
// resolved from the deepest of them that stands (never through a link), and
// only the levels below it are made. Whatever goes wrong on that way, the
// chain is held again from `base`, level by level, which tells why.
// Returns the folder, or null with the index of the level that failed.
const platform::folder *discchain(movecontext &ctx, const platform::folder &base,
                                  const std::vector<std::string> &names, platform::folder &local,
                                  std::size_t &bad, std::error_code &why, bool keep) {
  const std::string rel = joinednames(names, names.size());
  const bool keeps = keep && ctx.discs.watch.keeps;
  if (keeps)
    if (const platform::folder *held = findheld(ctx.discs, rel))
      return held;
  // The deepest level known to stand (all of them, as a rule, or none for a
  // disc's first file).
  std::size_t known = names.size();
  while (known > 0 && !ctx.made.count(joinednames(names, known)))
    --known;
  // Folders are about to be made below one kept: a look at the watch first,
  // so that none is made where a kept folder went since (outside, say).
  if (keeps && known > 0 && known < names.size() && !stillheld(ctx.discs)) {
    ctx.made.clear();
    known = 0;
  }
  if (known > 0) {
    platform::folder at;
    const platform::folder *up = nullptr;
    const std::string knownrel = joinednames(names, known);
    if (keeps)
      up = findheld(ctx.discs, knownrel);
    if (up == nullptr && !platform::holdbelow(base, knownrel, at))
      up = keeps && platform::watchheld(ctx.discs.watch, base, knownrel, at)
               ? keepheld(ctx.discs, knownrel, std::move(at))
               : &at;
    std::size_t k = known;
    for (; up != nullptr && k < names.size(); ++k) {
      platform::folder level;
      bool created = false;
      // Not made nor found by this disc's moves: made first, as a rule.
      if (platform::holdorcreate(*up, names[k], level, created, true))
        break;
      const std::string levelrel = joinednames(names, k + 1);
      ctx.made.insert(levelrel);
      // Opened by its name from `up`, which stands where it was held while
      // the watch says nothing (it is looked at before the file goes).
      if (keeps && platform::watchheld(ctx.discs.watch, base, levelrel, level, true)) {
        up = keepheld(ctx.discs, levelrel, std::move(level));
      } else {
        at = std::move(level);
        up = &at;
      }
    }
    if (up != nullptr && k == names.size()) {
      if (up != &at)
        return up;
      local = std::move(at);
      return &local;
    }
  }
  bad = holdchain(base, names, true, local, why);
  if (bad != names.size())
    return nullptr;
  for (std::size_t k = 1; k <= names.size(); ++k)
    ctx.made.insert(joinednames(names, k));
  if (keeps && platform::watchheld(ctx.discs.watch, base, rel, local))
    return keepheld(ctx.discs, rel, std::move(local));
  return &local;
}

} // namespace

bool PathExits(const platform::folder &parent, const std::string &name, platform::folder &out,
               std::error_code &why) {
  why = platform::holdbelow(parent, name, out);
  return !why;
}

std::size_t holdchain(const platform::folder &base, const std::vector<std::string> &names,
                      bool create, platform::folder &out, std::error_code &why) {
  std::string rel;
  for (const std::string &n : names)
    rel += (rel.empty() ? "" : std::string(1, platform::sep)) + n;
  // The whole chain in one step when it stands (the common case).
  why = platform::holdbelow(base, rel, out);
  if (!why)
    return names.size();
  if (!create && why == std::errc::no_such_file_or_directory)
    return 0;
  platform::folder parent;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const platform::folder &up = k == 0 ? base : parent;
    platform::folder level;
    if (!PathExits(up, names[k], level, why)) {
      bool created = false;
      if (create && why == std::errc::no_such_file_or_directory)
        why = platform::holdorcreate(up, names[k], level, created);
      if (why)
        return k;
    }
    parent = std::move(level);
  }
  out = std::move(parent);
  return names.size();
}

moveresult movefilezomg(std::string file, int num, double size, movecontext &ctx) {
  // Files only come into a move run's disc folders: an entry moved out of
  // one is another program's doing, and its watch may tell of it. Nor does
  // a move hold any file open: the folders kept may take half of what the
  // process may open (a copy run's take a quarter), the most of it the
  // files' own, which are many more than one disc's.
  if (!ctx.discs.watch.moves) {
    ctx.discs.watch.moves = true;
    const std::size_t room = platform::openfileroom();
    holdatmost(ctx.sources, room / 16 * 5);
    holdatmost(ctx.discs, room / 16 * 3);
  }
  return placeinto(file, num, size, ctx,
                   [](const platform::folder &from, const std::string &name,
                      const platform::folder &to, std::int64_t expect,
                      std::string &) { return platform::moveat(from, name, to, name, expect); });
}

moveresult placeinto(const std::string &file, int num, double size, movecontext &ctx,
                     const fileaction &act) {
  moveresult r;
  placement p = placefile(curdir, file, num, platform::sep);
  if (!p.ok) {
    r.ec = discmixerr::not_below_root;
    return r;
  }
  // Disc folders elsewhere: the same names below the target instead of the root.
  const platform::folder &base = discbase(ctx);
  if (ctx.target.held()) {
    const std::size_t cut = curdir.back() == platform::sep ? curdir.size() : curdir.size() + 1;
    const std::string top =
        ctx.target.path.back() == platform::sep ? ctx.target.path : ctx.target.path + platform::sep;
    p.destination = top + p.destination.substr(cut);
    for (std::string &f : p.folders)
      f = top + f.substr(cut);
  }
  r.destination = p.destination;
  // The names below the root: the folders on the way, then the file's own.
  const std::string::size_type start =
      curdir.back() == platform::sep ? curdir.size() : curdir.size() + 1;
  std::vector<std::string> pieces = explode(file.substr(start), std::string(1, platform::sep));
  const std::string name = pieces.back();
  pieces.pop_back();

  // A disc's folders are kept for its own files alone.
  if (num != ctx.disc) {
    letgodisc(ctx);
    ctx.disc = num;
  }
  const std::string fromrel = joinednames(pieces, pieces.size());
  std::vector<std::string> names;
  names.reserve(pieces.size() + 1);
  names.push_back(p.newdir.substr(p.newdir.rfind(platform::sep) + 1));
  names.insert(names.end(), pieces.begin(), pieces.end());
  platform::folder fromlocal, tolocal;
  const platform::folder *from = nullptr, *to = nullptr;
  for (bool keep : {true, false}) {
    // The file's own folder, resolved from the root: a folder swapped for a
    // link since the walk leads nowhere, so nothing from outside is pulled
    // in. One kept for an earlier file (and unchanged since) is that folder
    // still.
    from = heldfrom(ctx.sources, ctx.root, fromrel, fromlocal, r.ec, keep);
    if (from == nullptr)
      return r;
    // The destination folder, resolved from the root; what is missing of
    // its chain is made, parents first.
    std::error_code why;
    std::size_t bad = names.size();
    to = discchain(ctx, base, names, tolocal, bad, why, keep);
    if (to == nullptr) {
      r.badfolder = p.folders[bad];
      r.folderec = why;
      r.ec = why;
      return r;
    }
    // The last look before the move: a folder kept that changed since (or
    // while this one was watched) may lead anywhere, so both are resolved
    // once more, this time for this file alone.
    if (!keep || bothheld(ctx.sources, ctx.discs))
      break;
    ctx.made.clear();
  }
  r.ec = act(*from, name, *to, static_cast<std::int64_t>(size), r.record);
  if (r.ec)
    r.record.clear();
  return r;
}
