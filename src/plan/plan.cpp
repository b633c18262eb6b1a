#include "plan/plan.h"

#include "plan/media.h"
#include "plan/packer.h"

#include <cstdint>

void plandiscs(runstate &st, std::vector<files> &cat, packer how, const mover &move) {
  if (how != packer::fewest) {
    fillall(st, cat, move);
    return;
  }
  const double room = st.media ? st.dvd - mediafixed : st.dvd;
  std::vector<std::uint64_t> w;
  w.reserve(cat.size());
  for (const files &f : cat) {
    // On a medium every file is weighed with all its folders, as if none were
    // shared: a plan made so always fits.
    const double need = st.media ? mediaalone(st.root, f) : f.size;
    w.push_back(need > room ? static_cast<std::uint64_t>(room) + 1
                            : static_cast<std::uint64_t>(need));
  }
  packresult p = packfewest(w, static_cast<std::uint64_t>(room));
  const int sweep = st.media ? countdiscs(st, cat) : p.largestfirst;
  if (p.discs < sweep)
    fillplanned(st, cat, p.discof, move);
  else
    fillall(st, cat, move);
}
