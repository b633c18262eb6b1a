#include "undo/undo.h"

#include "common/common.h"
#include "linkcopy/where.h"
#include "log/movelog.h"
#include "manifest/manifest.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "relocation/discname.h"
#include "relocation/explode.h"
#include "relocation/held.h"
#include "span/span.h"
#include "undo/undomade.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// Removes the folders that the restores emptied, deepest first and only
// those empty now, from a few threads while the restores go on: a removal
// waits on the file system's journal far longer than it works, and the waits
// overlap. A tree (a disc folder and all below it) is handed over once no
// restore is left to come out of it.
struct folderremover {
  const platform::folder *root = nullptr;
  std::mutex mu;
  std::condition_variable ready;
  std::deque<std::vector<std::string>> trees;
  bool closed = false;
  std::atomic<int> removed{0};
  std::vector<std::thread> workers;
};

void removetree(folderremover &fr, std::vector<std::string> &order) {
  std::stable_sort(order.begin(), order.end(),
                   [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
  for (const std::string &f : order) {
    const std::size_t cut = f.rfind(platform::sep);
    platform::folder parent;
    const std::string up = cut == std::string::npos ? std::string() : f.substr(0, cut);
    if (!platform::holdbelow(*fr.root, up, parent) &&
        !platform::removeat(parent, cut == std::string::npos ? f : f.substr(cut + 1)))
      ++fr.removed;
  }
}

void removerwork(folderremover &fr) {
  for (;;) {
    std::vector<std::string> tree;
    {
      std::unique_lock<std::mutex> lock(fr.mu);
      fr.ready.wait(lock, [&fr] { return fr.closed || !fr.trees.empty(); });
      if (fr.trees.empty())
        return;
      tree = std::move(fr.trees.front());
      fr.trees.pop_front();
    }
    removetree(fr, tree);
  }
}

void startremover(folderremover &fr, const platform::folder &root) {
  fr.root = &root;
  for (int k = 0; k < 3; ++k)
    fr.workers.emplace_back(removerwork, std::ref(fr));
}

void handover(folderremover &fr, std::set<std::string> &tree) {
  if (tree.empty())
    return;
  {
    std::lock_guard<std::mutex> lock(fr.mu);
    fr.trees.emplace_back(tree.begin(), tree.end());
  }
  tree.clear();
  fr.ready.notify_one();
}

// Waits for every tree handed over; returns how many folders went.
int finishremover(folderremover &fr) {
  {
    std::lock_guard<std::mutex> lock(fr.mu);
    fr.closed = true;
  }
  fr.ready.notify_all();
  for (std::thread &t : fr.workers)
    t.join();
  return fr.removed;
}

// A move of a move log as its undo needs it: the file's path (the log's own
// bytes, or a spelling of them made here) and its disc and line. A million
// of them take little more room than the log itself.
struct place {
  std::string_view file;
  int disc = 0;
  int line = 0;
};

// The first moves of `moves` as a log's own, for the helpers that look at
// a few of them.
std::vector<movelog::moved> firstmoves(const std::vector<place> &moves, std::size_t n) {
  std::vector<movelog::moved> out;
  for (std::size_t i = 0; i < moves.size() && i < n; ++i) {
    movelog::moved m;
    m.file = std::string(moves[i].file);
    m.disc = moves[i].disc;
    m.line = moves[i].line;
    out.push_back(std::move(m));
  }
  return out;
}

} // namespace

int undo(const std::string &folder, bool eachfile) {
  if (std::error_code ec = platform::changedir(folder)) {
    std::cerr << "Cannot enter the folder " << escaped(folder) << ": " << ec.message() << std::endl;
    return 1;
  }
  std::string root;
  platform::folder rootf;
  std::error_code rootec = platform::currentdir(root);
  if (!rootec)
    rootec = platform::holdcwd(rootf);
  if (rootec) {
    std::cerr << "Cannot tell the full path of the folder " << escaped(folder) << ": "
              << rootec.message() << std::endl;
    return 1;
  }
  // One discmix at a time on a folder, whatever it does there.
  platform::folderlock lock;
  if (std::error_code why = platform::lockfolder(rootf, lock)) {
    if (why == discmixerr::log_locked)
      return movelog::anotherdiscmix(root);
    std::cerr << "Cannot lock the folder " << shown(root) << ": " << why.message() << std::endl;
    return 1;
  }
  const std::string logpath = movelog::logpath(root);
  platform::logfile log;
  std::string text;
  std::error_code ec = platform::openlog(rootf, logname, false, log);
  if (ec == discmixerr::log_locked)
    return movelog::anotherdiscmix(root);
  if (ec == discmixerr::log_in_use)
    return movelog::heldopen("move log", logpath);
  // A log saved again by an editor (a byte order mark, UTF-16, CR LF) is
  // read as the one it was.
  platform::textinfo form;
  if (!ec)
    ec = platform::readlogtext(log, text, form);
  if (ec) {
    std::cerr << "Cannot read the move log " << escaped(logpath) << ": " << ec.message()
              << "; nothing to undo" << std::endl;
    return 1;
  }

  // The whole log is checked before anything is touched.
  // A link or copy log is read whole; a move log keeps of each move only
  // its place, its path left where it stands in the log.
  movelog::logread r;
  std::vector<place> moves;
  // The parts of files cut into parts (--span), joined back apart.
  std::vector<movelog::moved> parts;
  // The paths spelled anew, which `moves` may view instead of the log.
  std::deque<std::string> spelled;
  if (movelog::headedlog(text)) {
    r = movelog::readmoves(text);
  } else {
    // No more moves than lines: room for all at once, as the log's lines
    // are not more than that (untouched room costs no memory).
    moves.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    r = movelog::readmoves(text, [&](const movelog::moved &m, std::string_view file) {
      if (m.part.count > 0)
        parts.push_back(m);
      else
        moves.push_back({file, m.disc, m.line});
    });
  }
  // A run through another spelling of this folder (a drive letter, a mount,
  // a link) is taken back through this one.
  // (For a move log a few of its first files tell.)
  movelog::logread probe;
  if (r.mode == movelog::logmode::move)
    probe.moves = firstmoves(moves, 9);
  if (const std::string other = otherspelling(r.mode == movelog::logmode::move ? probe : r, rootf);
      !other.empty()) {
    respell(r, other, root);
    for (movelog::moved &m : parts)
      respellpath(m.file, other, root);
    for (place &m : moves) {
      std::string path(m.file);
      if (respellpath(path, other, root)) {
        spelled.push_back(std::move(path));
        m.file = spelled.back();
      }
    }
  }
  // A log of ours with lines that cannot be read (a note added to it, a line
  // broken by an editor) is still the record of its run: what its other
  // lines show is taken back, and the lines are named.
  const std::size_t unread = r.ours && !r.problem.empty() ? r.unreadable.size() : 0;
  if (unread > 0) {
    for (int n : r.unreadable)
      std::cerr << "Not read: " << shown(logpath) << ": line " << n
                << " is no line of a log; whatever it was to record stays" << std::endl;
    r.problem.clear();
  }
  // Links and copies are taken back by removing them, not by moving; what
  // a link test of a killed run left goes with them.
  if (r.problem.empty() && r.mode != movelog::logmode::move) {
    removelinktests(r, rootf);
    const int status = undomade(rootf, r, logpath, eachfile);
    return status == 0 && unread > 0 ? 2 : status;
  }
  if (r.problem.empty())
    for (place &m : moves) {
      if (!platform::encodable(std::string(m.file))) {
        r.problem = "line " + std::to_string(m.line) +
                    " names a file in a code page, not in UTF-8 (a log of an older build?), "
                    "so it cannot be found again: " +
                    std::string(m.file);
        break;
      }
      // The root as the log spells it may differ from this one in the ways
      // the system ignores (an older build kept the spelling it was given).
      if (m.file.compare(0, root.size(), root) != 0 && m.file.size() > root.size() &&
          platform::samepath(std::string(m.file.substr(0, root.size())), root)) {
        spelled.push_back(root + std::string(m.file.substr(root.size())));
        m.file = spelled.back();
      }
      if (!placefile(root, m.file, m.disc, platform::sep).ok) {
        r.problem = "line " + std::to_string(m.line) + " names a file that is not below " + root +
                    ": " + std::string(m.file);
        break;
      }
    }
  if (r.problem.empty())
    for (const movelog::moved &m : parts)
      if (!platform::encodable(m.file) || !placefile(root, m.file, m.disc, platform::sep).ok) {
        r.problem = "line " + std::to_string(m.line) + " names a file that is not below " + root +
                    ": " + m.file;
        break;
      }
  if (r.problem.empty())
    for (movelog::movedfolder &f : r.folders) {
      if (f.path.compare(0, root.size(), root) != 0 && f.path.size() > root.size() &&
          platform::samepath(f.path.substr(0, root.size()), root))
        f.path = root + f.path.substr(root.size());
      ondisc at;
      if (!platform::encodable(f.path) || !placeondisc(root, f.path, f.disc, at)) {
        r.problem = "line " + std::to_string(f.line) + " names a folder that is not below " + root +
                    ": " + f.path;
        break;
      }
    }
  if (!r.problem.empty()) {
    std::cerr << "Not a move log that can be undone: " << escaped(logpath) << ": "
              << escaped(r.problem) << "; nothing was touched" << std::endl;
    return 1;
  }

  // The manifest files the run wrote go first: they are the run's own, and
  // their disc folders are to come out empty.
  const int manifests = manifest::removeall(rootf, r, std::cerr);
  // Last move first: a file may have moved into a place that an earlier
  // move had just emptied.
  const std::size_t start = root.back() == platform::sep ? root.size() : root.size() + 1;
  const std::string sep(1, platform::sep);
  int restored = 0, inplace = 0, failed = 0;
  // The disc folders the restored files left, below the root, by disc: a
  // disc's tree goes to the remover once the restores have passed the first
  // line of that disc (lines of one disc stand together, but this holds
  // whatever their order).
  std::map<int, std::set<std::string>> left;
  std::map<int, std::size_t> firstline;
  for (std::size_t i = moves.size(); i-- > 0;)
    firstline[moves[i].disc] = i;
  std::vector<std::pair<std::size_t, int>> done; // (first line, disc), latest first
  for (const auto &f : firstline)
    done.emplace_back(f.second, f.first);
  std::sort(done.begin(), done.end(), std::greater<>());
  std::size_t nextdone = 0;
  // Standard output goes out in large pieces: a line per file would be a
  // write per file.
  std::ostringstream out;
  // Empty folders taken along are made again at their old places first (a
  // file may lie below one); the folders made for them on the discs go with
  // the disc folders once empty.
  int folders = 0;
  for (auto f = r.folders.rbegin(); f != r.folders.rend(); ++f) {
    ondisc at;
    placeondisc(root, f->path, f->disc, at);
    addlevels(at.dir + sep + at.name, left[f->disc]);
    const std::vector<std::string> olds = explode(f->path.substr(start), sep);
    platform::folder oldf;
    std::error_code why;
    if (holdchain(rootf, olds, true, oldf, why) != olds.size()) {
      ++failed;
      std::cerr << "Not restored: " << escaped(f->path) << ": " << escaped(why.message())
                << std::endl;
      continue;
    }
    ++folders;
    if (eachfile)
      out << "restored: " << escaped(f->path) << '\n';
  }
  // A file that did not move may have had the folders of its place on the
  // disc made all the same: they go too, once empty.
  for (const movelog::moved &m : r.undone) {
    ondisc at;
    if (!placeondisc(root, m.file, m.disc, at))
      continue;
    addlevels(at.dir, left[m.disc]);
  }
  // A run killed between a part's file line and its "part:" line made
  // nothing of it: its line is passed by, but the folders of its place on
  // the disc may have been made for it, and go too once empty.
  if (!moves.empty() && (parts.empty() || parts.back().line < moves.back().line) &&
      span::unbegun(rootf, root, std::string(moves.back().file), moves.back().disc)) {
    ondisc at;
    if (placeondisc(root, std::string(moves.back().file), moves.back().disc, at))
      addlevels(at.dir, left[moves.back().disc]);
    moves.pop_back();
  }
  // Files cut into parts: joined back (or found whole), their parts gone.
  const span::undone joins =
      span::undoparts(rootf, root, parts, r.temps, r.stayed, left, eachfile, out, std::cerr);
  failed += joins.failed;
  folderremover remover;
  startremover(remover, rootf);
  // Where a held folder keeps its path or is watched, the old places'
  // folders and the disc folders of earlier restores are used again while
  // held; a disc's are let go before its tree goes to the removers.
  heldfolders oldsheld, discsheld;
  startheld(oldsheld);
  startheld(discsheld);
  // No file is held open by an undo (its removers hold a folder at a time):
  // the folders kept may take half of what the process may open, as a
  // move run's, the most of it the old places'.
  const std::size_t room = platform::openfileroom();
  holdatmost(oldsheld, room / 16 * 5);
  holdatmost(discsheld, room / 16 * 3);
  for (auto m = moves.rbegin(); m != moves.rend(); ++m) {
    const std::size_t at = static_cast<std::size_t>(moves.rend() - m) - 1;
    // Let go (and no longer watched) before the removers take them.
    if (nextdone < done.size() && done[nextdone].first > at)
      letgo(discsheld);
    for (; nextdone < done.size() && done[nextdone].first > at; ++nextdone)
      handover(remover, left[done[nextdone].second]);

    const placement p = placefile(root, m->file, m->disc, platform::sep);
    std::vector<std::string> olds = explode(std::string(m->file.substr(start)), sep);
    const std::string name = olds.back();
    olds.pop_back();
    std::vector<std::string> discs = olds;
    discs.insert(discs.begin(), p.newdir.substr(p.newdir.rfind(platform::sep) + 1));

    auto notrestored = [&](const std::string &why) {
      ++failed;
      std::cerr << "Not restored: " << escaped(m->file) << " (from " << escaped(p.destination)
                << "): " << escaped(why) << std::endl;
    };
    // The folders of its chain in the disc folder, for the removers.
    auto leaves = [&] {
      std::string rel;
      for (const std::string &d : discs) {
        rel += (rel.empty() ? "" : sep) + d;
        left[m->disc].insert(rel);
      }
    };
    std::error_code why;
    platform::folder discf, oldf;
    // The folder of `names` below the root, held in `kept` from an earlier
    // restore or held now (and kept); null when it does not stand.
    auto chain = [&rootf](heldfolders &kept, const std::vector<std::string> &names,
                          platform::folder &local, std::error_code &whynot, bool keep) {
      std::string rel;
      keep = keep && kept.watch.keeps;
      if (keep) {
        for (const std::string &n : names)
          rel += (rel.empty() ? "" : std::string(1, platform::sep)) + n;
        if (const platform::folder *held = findheld(kept, rel))
          return held;
      }
      if (holdchain(rootf, names, false, local, whynot) != names.size())
        return static_cast<const platform::folder *>(nullptr);
      if (keep && platform::watchheld(kept.watch, rootf, rel, local))
        return keepheld(kept, rel, std::move(local));
      return static_cast<const platform::folder *>(&local);
    };
    // The old place's folder stands as a rule (a run leaves the folders it
    // empties): the move itself then tells whether the file is still in its
    // disc folder, and it is measured once, by the move.
    std::error_code oldwhy;
    const platform::folder *oldp = nullptr, *discp = nullptr;
    for (bool keep : {true, false}) {
      oldwhy.clear();
      why.clear();
      oldp = chain(oldsheld, olds, oldf, oldwhy, keep);
      discp = chain(discsheld, discs, discf, why, keep);
      // The last look before the move: a folder kept that changed since
      // (or while this one was watched) may lead anywhere, so both are
      // resolved once more, this time for this file alone.
      if (!keep || bothheld(oldsheld, discsheld))
        break;
    }
    const bool oldstands = oldp != nullptr;
    if (discp != nullptr) {
      if (oldstands) {
        why = platform::moveat(*discp, name, *oldp, name);
      } else {
        // Its folders are made only for a file that is there to move.
        platform::entryinfo info;
        why = platform::measureat(*discp, name, info);
        if (!why) {
          std::error_code folderwhy;
          const std::size_t bad = holdchain(rootf, olds, true, oldf, folderwhy);
          if (bad != olds.size()) {
            std::string where = root;
            for (std::size_t k = 0; k <= bad; ++k)
              where += (where.back() == platform::sep ? "" : sep) + olds[k];
            notrestored("a folder of its old place could not be made: " + where + ": " +
                        folderwhy.message());
            continue;
          }
          oldp = &oldf;
          why = platform::moveat(*discp, name, oldf, name);
        }
      }
    }
    // Not in its disc folder: a second undo, or a run stopped between its
    // log line and its move, finds it back at its old place. The folders it
    // left are removed as a restored file's are, so that a second undo
    // finishes what a stopped one began.
    if (why == std::errc::no_such_file_or_directory) {
      platform::entryinfo there;
      if (oldstands && !platform::measureat(*oldp, name, there) &&
          there.type == platform::entryinfo::file) {
        ++inplace;
        leaves();
        continue;
      }
      notrestored(why.message());
      continue;
    }
    if (why) {
      notrestored(why.message());
      continue;
    }
    ++restored;
    if (eachfile)
      out << "restored: " << escaped(m->file) << '\n';
    if (out.tellp() > 65536) {
      std::cout << out.str();
      out.str({});
    }
    leaves();
  }
  // With -v, what could not be kept held and so was resolved anew.
  if (eachfile)
    std::cerr << heldfallbacks(oldsheld, discsheld);
  letgo(discsheld);
  letgo(oldsheld);
  for (auto &tree : left)
    handover(remover, tree.second);
  const int removed = finishremover(remover);
  // A log that was cut or edited, or files put into the discs since, leave
  // disc folders that are not empty: the tree is not what it was, and the
  // undo says so rather than report success. (A file that failed is told
  // already, and stays in its disc folder.)
  std::cout << out.str() << std::flush;
  out.str({});
  int stray = 0;
  if (failed == 0 && manifests == 0) {
    std::unordered_set<std::string> own;
    // Only the files below a folder of the root named like a disc count.
    std::vector<place> indiscs;
    for (const place &m : moves)
      if (m.file.size() > start + 4 && m.file.compare(start, 4, "Disc") == 0)
        indiscs.push_back(m);
    originsindiscs(firstmoves(indiscs, indiscs.size()), root, own);
    stray = leftindiscs(rootf, own, std::cerr);
  }
  out << "Restored " << restored << " of " << moves.size() << " files; removed " << removed
      << " empty folders" << '\n';
  if (folders > 0)
    out << "empty folders put back: " << folders << '\n';
  if (joins.joined > 0)
    out << "joined from their parts: " << joins.joined << '\n';
  if (inplace + joins.inplace > 0)
    out << "already in place: " << inplace + joins.inplace << '\n';
  if (failed > 0)
    out << "not restored (still in the disc folders): " << failed << '\n';
  if (joins.bare > 0)
    out << "joined without all their metadata (named above): " << joins.bare << '\n';
  if (unread > 0)
    out << "lines not read: " << unread << '\n';
  if (manifests > 0)
    out << "manifest files not removed (see above): " << manifests << '\n';
  if (stray > 0)
    out << "left in the disc folders (the log does not name them): " << stray << '\n';
  std::cout << out.str() << std::flush;
  return failed > 0 || unread > 0 || stray > 0 || manifests > 0 || joins.bare > 0 ? 2 : 0;
}
