/*
 * Plans a run's discs either file by file or with folders kept whole, and writes the preview's
 * lines about those folders. planrun builds units, sweeps them, lets the packer replace the
 * sweep's plan when it uses fewer discs, records the view, then fills the discs. writeunits reads
 * the `st.splits` that planrun stored, so it must run after it.
 */
#include "units/planrun.h"

#include "planner/movelog.h"
#include "units/units.h"

#include <iomanip>
#include <sstream>

planview planrun(runstate &st, std::vector<files> &cat, packer how, int depth, const mover &move,
                 bool preview) {
  planview view;
  view.depth = depth;
  // With depth 0 or less only the bound is worked out; folders and singles stay empty.
  if (depth <= 0) {
    if (preview)
      view.bound = lowerbound(st, cat);
    plandiscs(st, cat, how, move);
    return view;
  }
  const unitlist list = makeunits(st, cat, depth);
  // Kept in the state so writeunits can name the split folders later.
  st.splits = list.splits;
  unitplan plan = sweepunits(st, cat, list);
  if (how == packer::fewest) {
    // The search replaces the sweep's plan only when it found a better one.
    unitplan packed = packunits(st, list);
    if (packed.discs < plan.discs)
      plan = std::move(packed);
  }
  if (preview) {
    view.bound = unitbounds(st, list);
    // Files on their own are only counted; each whole folder is listed with its disc.
    for (std::size_t i : takenorder(list, plan)) {
      const unit &u = list.units[i];
      if (u.whole < 0) {
        ++view.singles;
        continue;
      }
      view.folders.push_back({list.wholes[static_cast<std::size_t>(u.whole)].key.file.str(),
                              plan.discof[i], u.count, u.bytes});
    }
  }
  // Filling comes last, after the view has read the list and the plan.
  fillunits(st, cat, list, plan, move);
  return view;
}

void writeunits(std::ostream &out, const runstate &st, const planview &view) {
  if (view.depth <= 0)
    return;
  out << "Folders " << view.depth << (view.depth == 1 ? " level" : " levels")
      << " below the root kept whole: " << view.folders.size()
      << "; files on their own: " << view.singles << "; folders split: " << st.splits.size()
      << std::endl;
  for (const wholefolder &f : view.folders) {
    std::ostringstream bytes;
    // Fixed notation with no decimals prints 1500000.0 as "1500000", not in exponent form.
    bytes << std::fixed << std::setprecision(0) << f.bytes;
    out << "  on disc " << f.disc << ": " << f.folder << " (" << f.files
        << (f.files == 1 ? " file, " : " files, ") << bytes.str() << " bytes)" << std::endl;
  }
  // Named as the summary names them: each of their files was placed on its own.
  for (const splitfolder &f : st.splits)
    out << movelog::splitline(f.folder, f.bytes) << std::endl;
}
