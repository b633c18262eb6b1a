#include "linkcopy/undo.h"

#include "common/common.h"
#include "common/errors.h"
#include "linkcopy/copyfile.h"
#include "linkcopy/where.h"
#include "manifest/manifest.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>
#include <unordered_set>
#include <vector>

int undomade(const platform::folder &dir, const movelog::logread &r, const std::string &logpath,
             bool eachfile) {
  const bool copy = r.mode == movelog::logmode::copy;
  // The whole log is checked before anything is touched.
  for (const movelog::moved &m : r.moves) {
    ondisc at;
    if (!placeondisc(r.root, m.file, m.disc, at)) {
      std::cerr << "Not a log that can be undone: " << escaped(logpath) << ": line " << m.line
                << " names a file that is not below " << escaped(r.root) << ": " << escaped(m.file)
                << "; nothing was touched" << std::endl;
      return 1;
    }
  }
  for (const movelog::movedfolder &f : r.folders) {
    ondisc at;
    if (!placeondisc(r.root, f.path, f.disc, at)) {
      std::cerr << "Not a log that can be undone: " << escaped(logpath) << ": line " << f.line
                << " names a folder that is not below " << escaped(r.root) << ": "
                << escaped(f.path) << "; nothing was touched" << std::endl;
      return 1;
    }
  }
  // The originals: the root itself for links; for copies, held from the
  // log's root when it can be, for copies whose record line a killed run
  // never wrote.
  platform::folder originals;
  if (!copy) {
    platform::holdbelow(dir, "", originals);
  } else if (platform::holdfolder(r.root, originals, false)) {
    originals = platform::folder{};
  }
  platform::volumeinfo vol;
  platform::volumeof(dir, vol);
  // The manifest files the run wrote go first, so that its disc folders
  // come out empty.
  const int manifests = manifest::removeall(dir, r, std::cerr);

  // Whether the file at `at` below `dir` holds the bytes of the original at
  // `from` below the originals.
  auto samecontent = [&](const ondisc &at, const ondisc &from) {
    platform::folder a, b;
    if (std::error_code ec = platform::holdbelow(dir, at.dir, a))
      return ec;
    if (std::error_code ec = platform::holdbelow(originals, from.dir, b))
      return ec;
    return samefiles(a, at.name, b, from.name);
  };
  const char *what = copy ? "copies" : "links";
  int removed = 0, gone = 0, kept = 0, failed = 0, total = 0;
  std::set<std::string> seen, touched;
  std::ostringstream out;
  for (auto m = r.moves.rbegin(); m != r.moves.rend(); ++m) {
    ondisc at, from;
    placeondisc(r.root, m->file, m->disc, at);
    placeoriginal(r.root, m->file, from);
    // A continued log may show one file twice.
    if (!seen.insert(at.dir + platform::sep + at.name).second)
      continue;
    ++total;
    const std::string shown =
        dir.path + (dir.path.back() == platform::sep ? "" : std::string(1, platform::sep)) +
        at.dir + platform::sep + at.name;
    auto keep = [&](const std::string &why) {
      ++kept;
      std::cerr << "Not removed: " << escaped(shown) << ": " << escaped(why) << std::endl;
    };
    // A file that is still the run's but could not be taken away: named with
    // the system's reason, and summed apart from those that differ.
    auto cannot = [&](const std::error_code &ec) {
      ++failed;
      std::cerr << "Not removed: " << escaped(shown) << ": " << escaped(ec.message()) << std::endl;
    };
    // Its disc folders are removed at the end once empty, also when the
    // file was gone already (a second undo finishes the first).
    auto leaves = [&] {
      for (std::size_t from0 = 0; from0 <= at.dir.size();) {
        std::size_t end = at.dir.find(platform::sep, from0);
        if (end == std::string::npos)
          end = at.dir.size();
        touched.insert(at.dir.substr(0, end));
        from0 = end + 1;
      }
    };
    platform::entryinfo there;
    if (std::error_code ec = measureplace(dir, at.dir, at.name, there)) {
      if (ec == std::errc::no_such_file_or_directory) {
        ++gone;
        leaves();
      } else {
        cannot(ec);
      }
      continue;
    }
    if (there.type != platform::entryinfo::file) {
      keep("it is no longer a file");
      continue;
    }
    platform::entryinfo original;
    const bool hasoriginal = originals.held() &&
                             !measureplace(originals, from.dir, from.name, original) &&
                             original.type == platform::entryinfo::file;
    bool same;
    if (!copy) {
      // Removing a link loses nothing only while the original still has
      // its own name and is the very same file.
      same = hasoriginal && there.device == original.device && there.id == original.id &&
             (!m->recorded || (there.device == m->device && there.id == m->id));
      if (!same) {
        keep("it is no longer a link to " + m->file);
        continue;
      }
    } else {
      // A copy is never its own original: not the file the copy was made
      // from (as recorded), nor the original as it stands now.
      if ((m->origin && there.device == m->origindevice && there.id == m->originid) ||
          (hasoriginal && there.device == original.device && there.id == original.id)) {
        keep("it is the original " + m->file + " itself, not a copy of it");
        continue;
      }
      // Without its record line (a run killed before it was written) a file
      // is the run's copy only when its bytes are the original's.
      std::error_code differs;
      same = m->recorded
                 ? there.size == m->bytes && sametime(there.mtime, m->mtime, vol.timegrainns)
                 : hasoriginal && there.size == original.size && !(differs = samecontent(at, from));
      if (!same) {
        keep(differs && differs != discmixerr::copy_differs
                 ? differs.message()
                 : "it is no longer the copy that was made (its size, time or bytes differ)");
        continue;
      }
    }
    platform::folder f;
    std::error_code ec = platform::holdbelow(dir, at.dir, f);
    if (!ec)
      ec = platform::removefileat(f, at.name);
    if (ec) {
      cannot(ec);
      continue;
    }
    ++removed;
    if (eachfile)
      out << "removed: " << escaped(shown) << '\n';
    if (out.tellp() > 65536) {
      std::cout << out.str();
      out.str({});
    }
    leaves();
  }
  // A file that was not made may have had the folders of its place on the
  // disc made all the same: they go too, once empty.
  for (const movelog::moved &m : r.undone) {
    ondisc at;
    if (!placeondisc(r.root, m.file, m.disc, at))
      continue;
    for (std::size_t cut = at.dir.find(platform::sep); cut != std::string::npos;
         cut = at.dir.find(platform::sep, cut + 1))
      touched.insert(at.dir.substr(0, cut));
    touched.insert(at.dir);
  }
  // Empty folders taken along: the folders made for them on the discs go
  // with the disc folders, once empty.
  for (const movelog::movedfolder &f : r.folders) {
    ondisc at;
    if (!placeondisc(r.root, f.path, f.disc, at))
      continue;
    const std::string rel = at.dir + platform::sep + at.name;
    for (std::size_t cut = rel.find(platform::sep); cut != std::string::npos;
         cut = rel.find(platform::sep, cut + 1))
      touched.insert(rel.substr(0, cut));
    touched.insert(rel);
  }
  if (copy)
    removetemps(r, dir);
  // Deepest first, and only folders that are empty now.
  std::vector<std::string> order(touched.begin(), touched.end());
  std::sort(order.begin(), order.end(),
            [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
  int folders = 0;
  for (const std::string &f : order) {
    const std::size_t cut = f.rfind(platform::sep);
    platform::folder parent;
    const std::string up = cut == std::string::npos ? std::string() : f.substr(0, cut);
    if (!platform::holdbelow(dir, up, parent) &&
        !platform::removeat(parent, cut == std::string::npos ? f : f.substr(cut + 1)))
      ++folders;
  }
  std::cout << out.str() << std::flush;
  out.str({});
  // What the log does not name and still stands in a disc folder: told, as
  // the undo of a move run tells it (a file kept or failed is told already).
  // A link run's originals lie in the folder of its discs; a copy run's do not.
  int stray = 0;
  if (kept == 0 && failed == 0 && manifests == 0) {
    std::unordered_set<std::string> own;
    if (!copy)
      originsindiscs(r.moves, r.root, own);
    stray = leftindiscs(dir, own, std::cerr);
  }
  out << "Removed " << removed << " of " << total << ' ' << what << "; removed " << folders
      << " empty folders" << '\n';
  if (gone > 0)
    out << "already gone: " << gone << '\n';
  if (kept > 0)
    out << "not removed (they differ from what the run made): " << kept << '\n';
  if (failed > 0)
    out << "not removed (they could not be removed; see above): " << failed << '\n';
  if (manifests > 0)
    out << "manifest files not removed (see above): " << manifests << '\n';
  if (stray > 0)
    out << "left in the disc folders (the log does not name them): " << stray << '\n';
  std::cout << out.str() << std::flush;
  return kept > 0 || failed > 0 || stray > 0 || manifests > 0 ? 2 : 0;
}
