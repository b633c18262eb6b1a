#include "plan/preview.h"

#include "plan/packer.h"

#include <cmath>
#include <iomanip>
#include <sstream>

bounds lowerbound(const runstate &st, const std::vector<files> &cat) {
  // On a medium a file takes at least its sectors and records; its folders
  // may be shared, so they are left out of the bound.
  const double room = st.media ? st.dvd - mediafixed : st.dvd;
  auto need = [&](std::size_t i) { return st.media ? mediafilecost(cat[i].size) : cat[i].size; };
  // The catalogue is in falling order: the files too big for any disc come
  // first and are left out. The weights are read from it, not copied: at a
  // million files a copy would be the largest thing the preview holds.
  std::size_t first = 0;
  while (first < cat.size() && need(first) > room)
    ++first;
  double total = 0.0;
  for (std::size_t i = first; i < cat.size(); ++i)
    total += need(i);
  const int l2 = l2boundof(
      cat.size() - first,
      [&](std::size_t i) { return static_cast<std::uint64_t>(need(first + i)); },
      static_cast<std::uint64_t>(room));
  return {static_cast<int>(std::ceil(total / room)), l2};
}

namespace {

std::string bytes(double b) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(0) << b;
  return s.str();
}

} // namespace

void writeplan(std::ostream &out, const runstate &st, const bounds &b, const medium *media) {
  const int width = 30;
  out << "Plan for " << st.root << ": discs of " << bytes(st.dvd) << " bytes";
  if (media)
    out << " (" << media->name << ", counted as mastered)";
  out << std::endl;
  std::size_t numw = std::to_string(st.disc).size();
  for (const discsummary &d : st.summary) {
    const double fill = st.dvd > 0 ? d.room / st.dvd : 0.0;
    const int bar = std::min(width, static_cast<int>(std::lround(fill * width)));
    std::ostringstream pct;
    pct << std::fixed << std::setprecision(1) << fill * 100;
    out << "Disc " << std::left << std::setw(static_cast<int>(numw)) << d.disc << std::right
        << std::setw(9) << d.files << " files " << std::setw(14) << bytes(d.bytes) << " bytes ["
        << std::string(static_cast<std::size_t>(bar), '#')
        << std::string(static_cast<std::size_t>(width - bar), '-') << "] " << pct.str() << "%"
        << std::endl;
  }
  out << "Discs: " << st.disc << ", at least " << b.strong
      << " (all bytes / capacity, rounded up: " << b.simple << ")" << std::endl;
  out << "Too big for any disc (left where they are): " << st.dropped.size() << std::endl;
  for (const files &f : st.dropped)
    out << "  " << f.file << " : " << bytes(f.size) << std::endl;
}
