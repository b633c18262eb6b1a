#include "planner/sweep.h"

#include "plan/media.h"
#include "planner/output.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <unordered_set>

discplan sweepdiscs(const capacity &c, const std::vector<files> &cat) {
  discplan plan;
  plan.steps.reserve(cat.size());
  const std::size_t n = cat.size();
  waitlist w = makewaitlist(n);
  std::unordered_set<std::string> onfolders;
  while (w.find(0) < n) {
    discsummary s;
    s.disc = static_cast<int>(plan.discs.size()) + 1;
    s.room = c.media ? mediafixed : 0.0;
    onfolders.clear();
    std::size_t i = w.find(0);
    while (i < n) {
      const files &r = cat[i];
      // A manifest's lines for the file, counted once with it.
      const double lines = manifestroom(c, r);
      const double need = (c.media ? mediacost(c.root, onfolders, r) : r.size) + lines;
      if (need <= c.dvd - s.room) {
        plan.steps.push_back({static_cast<std::uint32_t>(i), 0});
        s.room += need;
        s.bytes += r.size;
        ++s.files;
        if (c.media)
          eachfolder(c.root, r.file, [&](const std::string &folder) { onfolders.insert(folder); });
        w.remove(i);
      } else if (c.media ? mediaalone(c.root, r) + lines > c.dvd - mediafixed
                         : r.size + lines > c.dvd) {
        plan.steps.push_back({static_cast<std::uint32_t>(i), 1});
        ++plan.toobig;
        w.remove(i);
      } else if (c.media && s.disc == 1) {
        // Every record is looked at on the first disc, so that every file too
        // big for any disc is dropped there.
        i = w.find(i + 1);
        continue;
      } else {
        // Records left behind here wait for a later disc. The catalogue falls
        // in size, so the next record that may fit is the first one whose own
        // room is at most the room left: found by bisection instead of one
        // test per record.
        const double room = c.dvd - s.room;
        auto fits = std::partition_point(
            cat.begin() + static_cast<std::ptrdiff_t>(i) + 1, cat.end(),
            [&](const files &f) { return (c.media ? mediafilecost(f.size) : f.size) > room; });
        i = w.find(static_cast<std::size_t>(fits - cat.begin()));
        continue;
      }
      i = w.find(i);
    }
    s.end = plan.steps.size();
    plan.discs.push_back(s);
  }
  return plan;
}

namespace {

void take(runstate &st, const files &r, const action &act) {
  ++st.counter;
  ++st.taken;
  refreshcheck(st);
  // A file passed over keeps its place in the plan, without a log line.
  moveresult m;
  if (!act.passover || !act.passover(r, st.disc)) {
    logline(st, r);
    // A move is never made without its log line on disk.
    if (st.logfailed)
      return;
    if (act.make)
      m = act.make(r.file, st.disc, r.size);
  }
  if (m.ec) {
    ++st.notmoved;
    if (st.aside)
      st.aside();
    std::cerr << act.notdoneword << ": " << r.file;
    if (!m.destination.empty())
      std::cerr << " -> " << shown(m.destination);
    std::cerr << ": " << shown(m.reason()) << std::endl;
    notmovedline(st, act.notdoneline, m.reason());
  } else {
    // The record goes out with the next line: a record lost to a kill is
    // worked out again from the file itself, and one write per file is enough.
    if (!m.record.empty() && st.myfile) {
      *st.myfile << m.record << '\n';
      logok(st);
    }
    // Only a file that now lies on the disc counts in its total; one that
    // failed keeps its room all the same.
    st.size += r.size;
  }
  ++st.mark;
  ++st.marky;
}

void drop(runstate &st, const files &r) {
  ++st.counter;
  toobignotice(st, r);
  ++st.toobig;
}

} // namespace

void filldiscs(runstate &st, const std::vector<files> &cat, const discplan &plan,
               const action &act) {
  std::size_t at = 0;
  for (const discsummary &d : plan.discs) {
    ++st.disc;
    st.size = 0.0;
    discheader(st);
    const std::size_t from = at;
    for (; at < d.end && !st.logfailed; ++at) {
      const planstep step = plan.steps[at];
      const files &r = cat[step.record];
      if (step.drop)
        drop(st, r);
      else
        take(st, r, act);
    }
    if (st.logfailed)
      return;
    if (act.beforetotals) {
      act.beforetotals(d.disc);
      if (st.logfailed)
        return;
    }
    disctotals(st);
    if (act.finished && !act.finished(d.disc, from, d.end))
      return;
  }
}
