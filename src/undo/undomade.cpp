#include "undo/undomade.h"

#include "common/common.h"
#include "linkcopy/copyfile.h"
#include "linkcopy/where.h"
#include "manifest/manifest.h"
#include "platform/errors.h"
#include "span/span.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>
#include <string_view>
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

  const char *what = copy ? "copies" : "links";
  int removed = 0, gone = 0, kept = 0, failed = 0, total = 0;
  std::set<std::string> touched;
  std::ostringstream out;
  // The lines of the copies removed as their record lines tell: renamed
  // from their temporaries, which are gone.
  std::vector<int> renamed;
  // Folder by folder: the files of one folder on one disc share their disc
  // folder and their original's folder, and each is held once for all of
  // them rather than once a file. Within a folder a file's last line comes
  // first: a continued log may show one file twice, and its last record is
  // the one that tells what stands there now.
  std::vector<std::size_t> byfolder(r.moves.size());
  for (std::size_t i = 0; i < byfolder.size(); ++i)
    byfolder[i] = i;
  auto folderof = [](const std::string &file) {
    const std::size_t cut = file.rfind(platform::sep);
    return std::string_view(file).substr(0, cut == std::string::npos ? 0 : cut);
  };
  auto nameof = [](const std::string &file) {
    const std::size_t cut = file.rfind(platform::sep);
    return std::string_view(file).substr(cut == std::string::npos ? 0 : cut + 1);
  };
  std::sort(byfolder.begin(), byfolder.end(), [&](std::size_t a, std::size_t b) {
    const movelog::moved &x = r.moves[a], &y = r.moves[b];
    if (x.disc != y.disc)
      return x.disc > y.disc;
    if (const int c = folderof(x.file).compare(folderof(y.file)); c != 0)
      return c < 0;
    if (const int c = nameof(x.file).compare(nameof(y.file)); c != 0)
      return c < 0;
    return a > b;
  });
  for (std::size_t group = 0; group < byfolder.size();) {
    const movelog::moved &head = r.moves[byfolder[group]];
    std::size_t end = group + 1;
    while (end < byfolder.size() && r.moves[byfolder[end]].disc == head.disc &&
           folderof(r.moves[byfolder[end]].file) == folderof(head.file))
      ++end;
    ondisc at, from;
    placeondisc(r.root, head.file, head.disc, at);
    placeoriginal(r.root, head.file, from);
    const std::string shownfolder =
        dir.path + (dir.path.back() == platform::sep ? "" : std::string(1, platform::sep)) +
        at.dir + platform::sep;
    platform::folder f;
    const std::error_code held = platform::holdbelow(dir, at.dir, f);
    // The original's folder is held when a file of this folder first needs
    // it: most copies never do.
    platform::folder of;
    bool triedoriginals = false;
    std::error_code originalsheld;
    auto measureoriginal = [&](const std::string &name, platform::entryinfo &info) {
      if (!triedoriginals) {
        triedoriginals = true;
        originalsheld = originals.held()
                            ? platform::holdbelow(originals, from.dir, of)
                            : std::make_error_code(std::errc::no_such_file_or_directory);
      }
      return !originalsheld && !platform::measureat(of, name, info) &&
             info.type == platform::entryinfo::file;
    };
    // Its disc folders are removed at the end once empty, also when the
    // files were gone already (a second undo finishes the first).
    bool leaves = false;
    for (std::size_t k = group; k < end; ++k) {
      const movelog::moved &m = r.moves[byfolder[k]];
      if (k > group && nameof(m.file) == nameof(r.moves[byfolder[k - 1]].file))
        continue;
      ++total;
      const std::string name(nameof(m.file));
      auto keep = [&](const std::string &why) {
        ++kept;
        std::cerr << "Not removed: " << escaped(shownfolder + name) << ": " << escaped(why)
                  << std::endl;
      };
      // A file that is still the run's but could not be taken away: named
      // with the system's reason, and summed apart from those that differ.
      auto cannot = [&](const std::error_code &ec) {
        ++failed;
        std::cerr << "Not removed: " << escaped(shownfolder + name) << ": " << escaped(ec.message())
                  << std::endl;
      };
      // A part of a file cut into parts, its record line missing: its
      // bytes held against its range of the whole file.
      auto partoforiginal = [&](const movelog::moved &p, const platform::folder &in,
                                const std::string &partname, std::error_code &why) {
        const std::string whole = span::wholeof(p.file, p.part.index, p.part.count);
        ondisc w;
        platform::folder wf;
        if (whole.empty() || !originals.held() || !placeoriginal(r.root, whole, w) ||
            platform::holdbelow(originals, w.dir, wf))
          return false;
        why = span::samerange(in, partname, wf, w.name, p.part.offset, p.part.length);
        return !why;
      };
      platform::entryinfo there;
      std::error_code ec = held ? held : platform::measureat(f, name, there);
      if (ec) {
        if (ec == std::errc::no_such_file_or_directory) {
          ++gone;
          leaves = true;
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
      bool same;
      if (!copy && m.part.count == 0) {
        // Removing a link loses nothing only while the original still has
        // its own name and is the very same file.
        same = measureoriginal(name, original) && there.device == original.device &&
               there.id == original.id &&
               (!m.recorded || (there.device == m.device && there.id == m.id));
        if (!same) {
          keep("it is no longer a link to " + m.file);
          continue;
        }
      } else {
        // A copy is never its own original: not the file the copy was made
        // from (as recorded), nor the original as it stands now. A file
        // with one name cannot be the original standing under its own name
        // elsewhere, so the original is measured only for a file with more
        // names (or an unknown count), or one whose record line is missing.
        const bool hasoriginal =
            (!m.recorded || there.links != 1) && measureoriginal(name, original);
        if ((m.origin && there.device == m.origindevice && there.id == m.originid) ||
            (hasoriginal && there.device == original.device && there.id == original.id)) {
          keep("it is the original " + m.file + " itself, not a copy of it");
          continue;
        }
        // Without its record line (a run killed before it was written) a
        // file is the run's copy only when its bytes are the original's (a
        // part's, its range of its whole file's).
        std::error_code differs;
        if (m.recorded)
          same = there.size == m.bytes && sametime(there.mtime, m.mtime, vol.timegrainns);
        else if (m.part.count > 0)
          same = partoforiginal(m, f, name, differs);
        else
          same = hasoriginal && there.size == original.size &&
                 !(differs = samefiles(f, name, of, name));
        if (!same) {
          keep(differs && differs != discmixerr::copy_differs
                   ? differs.message()
                   : "it is no longer the copy that was made (its size, time or bytes differ)");
          continue;
        }
      }
      if ((ec = platform::removefileat(f, name))) {
        cannot(ec);
        continue;
      }
      ++removed;
      leaves = true;
      if (copy && m.recorded)
        renamed.push_back(m.line);
      if (eachfile)
        out << "removed: " << escaped(shownfolder + name) << '\n';
      if (out.tellp() > 65536) {
        std::cout << out.str();
        out.str({});
      }
    }
    if (leaves)
      addlevels(at.dir, touched);
    group = end;
  }
  // A file that was not made may have had the folders of its place on the
  // disc made all the same: they go too, once empty.
  for (const movelog::moved &m : r.undone) {
    ondisc at;
    if (!placeondisc(r.root, m.file, m.disc, at))
      continue;
    addlevels(at.dir, touched);
  }
  // Empty folders taken along: the folders made for them on the discs go
  // with the disc folders, once empty.
  for (const movelog::movedfolder &f : r.folders) {
    ondisc at;
    if (!placeondisc(r.root, f.path, f.disc, at))
      continue;
    addlevels(at.dir + platform::sep + at.name, touched);
  }
  // A link run's parts of files cut into parts are copies too.
  int temps = 0;
  if (copy || !r.temps.empty()) {
    std::sort(renamed.begin(), renamed.end());
    temps = removetemps(r, dir, renamed);
  }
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
  // A stopped run's copies may still be under their temporary names, which
  // is why they were not found at their own.
  if (temps > 0)
    out << "removed under their temporary names (a stopped run left them): " << temps << '\n';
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
