#include "linkcopy/modes.h"

#include "common/common.h"
#include "linkcopy/where.h"
#include "manifest/format.h"

std::set<std::string> linkeddiscs(const movelog::logread &r, const platform::folder &root) {
  std::set<std::string> out;
  if (!r.problem.empty() || r.mode != movelog::logmode::link)
    return out;
  // A link stands while the file at its place is the one the log made; one
  // such link is enough to leave its disc folder out.
  eachstanding(
      r, root.path, root, [&](const movelog::moved &m) { return out.count(discname(m.disc)) == 0; },
      [&](const movelog::moved &m, const platform::entryinfo &info) {
        // A part of a file cut into parts (--span) is a copy: its length tells.
        if (m.part.count > 0 ? info.size == m.part.length
                             : !m.recorded || (info.device == m.device && info.id == m.id))
          out.insert(discname(m.disc));
      });
  // So is a temporary of a part that a killed run left, which is the run's
  // own and no file of the tree.
  for (const movelog::temporaryfile &t : r.temps) {
    ondisc at;
    platform::entryinfo info;
    if (!out.count(discname(t.disc)) && placeondisc(root.path, t.file, t.disc, at) &&
        !measureplace(root, at.dir, t.name, info) && info.type == platform::entryinfo::file)
      out.insert(discname(t.disc));
  }
  return out;
}

int stillmade(const movelog::logread &r, const platform::folder &logdir) {
  // A move log lies in its own root; a link or copy log names its root.
  const std::string &root = r.mode == movelog::logmode::move ? logdir.path : r.root;
  int still = 0;
  eachstanding(r, root, logdir, nullptr,
               [&still](const movelog::moved &, const platform::entryinfo &) { ++still; });
  // The empty folders it took along count as its own: a run whose discs
  // hold those alone is still a run to take back.
  for (const movelog::movedfolder &f : r.folders) {
    ondisc at;
    platform::entryinfo info;
    if (placeondisc(root, f.path, f.disc, at) && !measureplace(logdir, at.dir, at.name, info) &&
        info.type == platform::entryinfo::dir)
      ++still;
  }
  return still;
}

void linknote(std::ostream &out, const platform::folder &root) {
  if (std::error_code ec = linkprobe(root))
    out << "Hard links cannot be made in " << shown(root.path) << ": " << ec.message()
        << "; a run with --link would link no file" << std::endl;
}

bool alreadymade(bool copy, const movecontext &mc, const std::string &root, const std::string &file,
                 int disc, std::int64_t grain) {
  ondisc at, from;
  if (!placeondisc(root, file, disc, at) || !placeoriginal(root, file, from))
    return false;
  platform::entryinfo there, original;
  if (measureplace(copy ? mc.target : mc.root, at.dir, at.name, there) ||
      measureplace(mc.root, from.dir, from.name, original) ||
      there.type != platform::entryinfo::file || original.type != platform::entryinfo::file)
    return false;
  if (!copy)
    return there.device == original.device && there.id == original.id;
  return there.size == original.size && sametime(there.mtime, original.mtime, grain);
}

moveresult linkfile(const std::string &file, int num, double size, movecontext &mc) {
  return placeinto(file, num, size, mc,
                   [](const platform::folder &from, const std::string &name,
                      const platform::folder &to, std::int64_t expect, std::string &record) {
                     platform::entryinfo made;
                     std::error_code why = linkinto(from, name, to, expect, made);
                     if (!why)
                       record = movelog::linkedline(made.device, made.id);
                     return why;
                   });
}

std::error_code samecopy(const movecontext &mc, const std::string &root, const std::string &file,
                         int disc) {
  ondisc at, from;
  if (!placeondisc(root, file, disc, at) || !placeoriginal(root, file, from))
    return std::make_error_code(std::errc::invalid_argument);
  platform::folder a, b;
  if (std::error_code ec = platform::holdbelow(mc.target, at.dir, a))
    return ec;
  if (std::error_code ec = platform::holdbelow(mc.root, from.dir, b))
    return ec;
  return samefiles(a, at.name, b, from.name);
}

moveresult copyfile(const std::string &file, int num, double size, movecontext &mc, long count,
                    const temprecorder &record, bool verify, const bytesdone &progress,
                    bool replace, bool hashed, copybatch *batch) {
  std::string part;
  platform::digest d;
  const std::size_t waiting = batch ? batch->files.size() : 0;
  moveresult r =
      placeinto(file, num, size, mc,
                [&](const platform::folder &from, const std::string &name,
                    const platform::folder &to, std::int64_t expect, std::string &line) {
                  platform::entryinfo made, original;
                  std::error_code why = copyinto(from, name, to, count, record, expect, verify,
                                                 progress, made, original, part, replace,
                                                 hashed ? &d : nullptr, batch, &discbase(mc));
                  if (!why)
                    line = movelog::copiedline(made.size, made.mtime, original.device, original.id);
                  return why;
                });
  if (!r.ec && hashed)
    r.digest = manifest::hex(d);
  if (r.ec && !part.empty())
    r.destination = r.destination.substr(0, r.destination.rfind(platform::sep) + 1) + part;
  if (!r.ec && batch && batch->files.size() > waiting) {
    batch->files.back().file = file;
    batch->files.back().shown = r.destination;
  }
  return r;
}
