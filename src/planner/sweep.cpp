#include "planner/sweep.h"

#include "plan/media.h"
#include "planner/output.h"

#include <algorithm>
#include <iostream>

std::size_t waitlist::find(std::size_t i) {
  // Path halving keeps every lookup close to constant time.
  while (next[i] != i) {
    next[i] = next[next[i]];
    i = next[i];
  }
  return i;
}

waitlist makewaitlist(std::size_t n) {
  waitlist w;
  w.next.resize(n + 1);
  for (std::size_t i = 0; i <= n; ++i)
    w.next[i] = static_cast<std::uint32_t>(i);
  return w;
}

namespace {

void take(runstate &st, const files &r, double need, const mover &move) {
  ++st.counter;
  refreshcheck(st);
  // A file passed over keeps its place in the plan, without a log line.
  moveresult m;
  if (!st.passover || !st.passover(r, st.disc)) {
    logline(st, r);
    // A move is never made without its log line on disk.
    if (st.logfailed)
      return;
    m = move(r.file, st.disc, r.size);
  }
  if (m.ec) {
    ++st.notmoved;
    std::cerr << st.notdoneword << ": " << escaped(r.file);
    if (!m.destination.empty())
      std::cerr << " -> " << escaped(m.destination);
    std::cerr << ": " << escaped(m.reason()) << std::endl;
    notmovedline(st, m.reason());
  } else {
    // The record goes out with the next line: a record lost to a kill is
    // worked out again from the file itself, and one write per file is enough.
    if (!m.record.empty() && st.myfile) {
      *st.myfile << m.record << '\n';
      logok(st);
    }
    // Only a file that now lies on the disc counts in its total.
    st.size += r.size;
    st.used += need;
    ++st.taken;
    if (st.media)
      eachfolder(st.root, r.file, [&](const std::string &folder) { st.onfolders.insert(folder); });
  }
  ++st.mark;
  ++st.marky;
}

void drop(runstate &st, const files &r) {
  ++st.counter;
  toobignotice(st, r);
  st.dropped.push_back(r);
  ++st.toobig;
}

// Opens the next disc: its number, empty totals, its header.
void begindisc(runstate &st) {
  ++st.disc;
  st.size = 0.0;
  st.taken = 0;
  st.used = st.media ? mediafixed : 0.0;
  st.onfolders.clear();
  discheader(st);
}

// Closes the current disc: its totals, and its line for the preview.
void enddisc(runstate &st) {
  disctotals(st);
  st.summary.push_back({st.disc, st.taken, st.size, st.used});
}

} // namespace

void filldisc(runstate &st, const std::vector<files> &cat, waitlist &w, const mover &move) {
  begindisc(st);
  const std::size_t n = cat.size();
  std::size_t i = w.find(0);
  while (i < n && !st.logfailed) {
    const files &r = cat[i];
    const double need = st.media ? mediacost(st.root, st.onfolders, r) : r.size;
    if (need <= st.dvd - st.used) {
      take(st, r, need, move);
      w.remove(i);
    } else if (st.media ? mediaalone(st.root, r) > st.dvd - mediafixed : r.size > st.dvd) {
      drop(st, r);
      w.remove(i);
    } else if (st.media && st.disc == 1) {
      // Every record is looked at on the first disc, so that every file too
      // big for any disc is dropped there.
      i = w.find(i + 1);
      continue;
    } else {
      // Records left behind here wait for a later disc. The catalogue falls
      // in size, so the next record that may fit is the first one whose own
      // room is at most the room left: found by bisection instead of one
      // test per record.
      const double room = st.dvd - st.used;
      auto fits = std::partition_point(
          cat.begin() + static_cast<std::ptrdiff_t>(i) + 1, cat.end(),
          [&](const files &f) { return (st.media ? mediafilecost(f.size) : f.size) > room; });
      i = w.find(static_cast<std::size_t>(fits - cat.begin()));
      continue;
    }
    i = w.find(i);
  }
  if (!st.logfailed)
    enddisc(st);
}

void fillplanned(runstate &st, std::vector<files> &cat, const std::vector<int> &discof,
                 const mover &move) {
  // The records of each disc, in catalogue order (largest first).
  int discs = 0;
  for (int d : discof)
    discs = std::max(discs, d);
  std::vector<std::vector<std::size_t>> ondisc(static_cast<std::size_t>(discs) + 1);
  for (std::size_t i = 0; i < discof.size(); ++i)
    ondisc[static_cast<std::size_t>(discof[i])].push_back(i);
  for (int d = 1; d <= std::max(discs, cat.empty() ? 0 : 1) && !st.logfailed; ++d) {
    begindisc(st);
    // The first disc also drops, in their place in the catalogue, the files
    // too big for any disc, as the sweep does.
    std::vector<std::size_t> order = ondisc[static_cast<std::size_t>(d)];
    if (d == 1) {
      order.insert(order.end(), ondisc[0].begin(), ondisc[0].end());
      std::sort(order.begin(), order.end());
    }
    for (std::size_t i : order) {
      if (st.logfailed)
        break;
      const files &r = cat[i];
      if (discof[i] == 0)
        drop(st, r);
      else
        take(st, r, st.media ? mediacost(st.root, st.onfolders, r) : r.size, move);
    }
    if (st.logfailed)
      break;
    enddisc(st);
  }
  cat.clear();
}

int countdiscs(const runstate &like, const std::vector<files> &cat) {
  runstate st;
  st.dvd = like.dvd;
  st.media = like.media;
  st.root = like.root;
  st.sizey = static_cast<int>(cat.size());
  waitlist w = makewaitlist(cat.size());
  const mover none = [](std::string_view, int, double) { return moveresult{}; };
  while (w.find(0) < cat.size())
    filldisc(st, cat, w, none);
  return st.disc;
}

void fillall(runstate &st, std::vector<files> &cat, const mover &move) {
  waitlist w = makewaitlist(cat.size());
  while (w.find(0) < cat.size() && !st.logfailed)
    filldisc(st, cat, w, move);
  cat.clear();
}
