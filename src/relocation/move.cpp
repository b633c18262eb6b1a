#include "relocation/move.h"

#include "common/common.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "relocation/explode.h"

#include <algorithm>
#include <iterator>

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
