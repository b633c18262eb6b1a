#include "plan/bincomplete.h"

#include <numeric>

namespace {

struct completer {
  const std::vector<std::uint64_t> &w;
  std::uint64_t cap;
  int k;
  stepbudget &steps;
  bool cut = false;
  std::vector<char> used;
  std::vector<int> bin;
  std::vector<std::uint64_t> taken, passed; // of the bin being completed

  // Fills bin `b` on from candidate `c` of `cands`; `left` is its room and
  // `spare` the room all bins may still leave empty. `taken` and `passed`
  // hold the weights taken into the bin and passed over. Taking an item
  // recurses; passing one over loops, so that the depth of the search stays
  // with the number of items in a bin, not of candidates.
  bool complete(int b, const std::vector<std::size_t> &cands, std::size_t c, std::uint64_t left,
                std::uint64_t spare) {
    const std::size_t mark = passed.size();
    auto done = [&](bool found) {
      passed.resize(mark);
      return found;
    };
    for (;;) {
      if (steps.over()) {
        cut = true;
        return done(false);
      }
      ++steps.spent;
      if (c == cands.size()) {
        // Dominated completions are not tried: one that passed over an item
        // that still fits, or over an item that could stand in for a smaller
        // one it took, leaves a bin that another completion fills better.
        for (std::uint64_t y : passed) {
          if (y <= left)
            return done(false);
          for (std::uint64_t x : taken)
            if (x < y && y - x <= left)
              return done(false);
        }
        if (left > spare)
          return done(false);
        return done(fill(b + 1, spare - left));
      }
      const std::size_t j = cands[c];
      if (w[j] <= left) {
        used[j] = 1;
        bin[j] = b;
        taken.push_back(w[j]);
        const bool found = complete(b, cands, c + 1, left - w[j], spare);
        taken.pop_back();
        if (found)
          return done(true);
        used[j] = 0;
        if (cut)
          return done(false);
      }
      // Passing over an item passes over its equals too: taking a later equal
      // one instead would give the same bin again.
      std::size_t d = c + 1;
      while (d < cands.size() && w[cands[d]] == w[j])
        ++d;
      // Even with all the candidates left the bin may not leave more room
      // empty than is spare.
      std::uint64_t reach = 0;
      for (std::size_t e = d; e < cands.size() && reach < left; ++e)
        reach += w[cands[e]];
      if (left > reach && left - reach > spare)
        return done(false);
      passed.push_back(w[j]);
      c = d;
    }
  }

  // Fills bins from `b` on, each with the largest item left first.
  bool fill(int b, std::uint64_t spare) {
    std::size_t i = 0;
    while (i < w.size() && used[i])
      ++i;
    if (i == w.size())
      return true;
    if (b == k)
      return false;
    used[i] = 1;
    bin[i] = b;
    const std::uint64_t left = cap - w[i];
    std::vector<std::size_t> cands;
    for (std::size_t j = i + 1; j < w.size(); ++j)
      if (!used[j] && w[j] <= left)
        cands.push_back(j);
    steps.spent += static_cast<long long>(w.size() / 16);
    std::vector<std::uint64_t> savedtaken, savedpassed;
    savedtaken.swap(taken);
    savedpassed.swap(passed);
    const bool found = complete(b, cands, 0, left, spare);
    taken.swap(savedtaken);
    passed.swap(savedpassed);
    if (!found)
      used[i] = 0;
    return found;
  }
};

} // namespace

completion completebins(const std::vector<std::uint64_t> &w, std::uint64_t cap, int bins,
                        stepbudget &steps, std::vector<int> &binof) {
  const std::uint64_t total = std::accumulate(w.begin(), w.end(), std::uint64_t{0});
  if (bins <= 0 || total > static_cast<std::uint64_t>(bins) * cap)
    return w.empty() ? completion::found : completion::impossible;
  completer c{
      w,  cap, bins, steps, false, std::vector<char>(w.size(), 0), std::vector<int>(w.size(), 0),
      {}, {}};
  const bool found = c.fill(0, static_cast<std::uint64_t>(bins) * cap - total);
  if (found) {
    binof = c.bin;
    return completion::found;
  }
  return c.cut ? completion::unknown : completion::impossible;
}
