#include "planner/sweep.h"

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

void take(runstate &st, const files &r, const mover &move) {
  ++st.counter;
  refreshcheck(st);
  logline(st, r);
  // A move is never made without its log line on disk.
  if (st.logfailed)
    return;
  moveresult m = move(r.file, st.disc);
  if (m.ec) {
    ++st.notmoved;
    std::cerr << "Not moved: " << r.file;
    if (!m.destination.empty())
      std::cerr << " -> " << m.destination;
    std::cerr << ": " << m.reason() << std::endl;
    notmovedline(st, m.reason());
  } else {
    // Only a file that now lies on the disc counts in its total.
    st.size += r.size;
  }
  ++st.mark;
  ++st.marky;
}

} // namespace

void filldisc(runstate &st, waitlist &w, const mover &move) {
  ++st.disc;
  st.size = 0.0;
  discheader(st);
  const std::size_t n = v.size();
  std::size_t i = w.find(0);
  while (i < n && !st.logfailed) {
    const files &r = v[i];
    if (r.size <= st.dvd - st.size) {
      take(st, r, move);
      w.remove(i);
    } else if (r.size > st.dvd) {
      ++st.counter;
      toobignotice(st, r);
      w.remove(i);
      ++st.toobig;
    } else {
      // Records left behind here wait for a later disc. The catalogue falls
      // in size, so the next record that fits is the first one at or below
      // the space left: found by bisection instead of one test per record.
      const double room = st.dvd - st.size;
      auto fits = std::partition_point(v.begin() + static_cast<std::ptrdiff_t>(i) + 1, v.end(),
                                       [room](const files &f) { return f.size > room; });
      i = w.find(static_cast<std::size_t>(fits - v.begin()));
      continue;
    }
    i = w.find(i);
  }
  if (!st.logfailed)
    disctotals(st);
}

void fillall(runstate &st, const mover &move) {
  waitlist w = makewaitlist(v.size());
  while (w.find(0) < v.size() && !st.logfailed)
    filldisc(st, w, move);
  v.clear();
}
