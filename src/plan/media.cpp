#include "plan/media.h"

#include <algorithm>
#include <cmath>

namespace {

// Sectors of 2048 bytes in the user data area of a blank disc, as the
// media's standards give them: a CD holds 75 sectors a second of playing
// time (IEC 60908, ECMA-130: 74 minutes are 333,000 sectors, 80 minutes
// 360,000); DVD+R and DVD-R single and dual layer as their formats define
// them (ECMA-349, ECMA-359; ECMA-364, ECMA-382); a BD-R 25 GB layer holds
// 12,219,392 sectors, two layers 24,438,784, and the BDXL formats 100 GB
// in three layers (48,878,592) and 128 GB in four (62,500,864) (System
// Description Blu-ray Disc Recordable Format, Part 1).
const medium media[] = {
    {"cd", 360000, 0.0, "CD-R, 80 minutes"},
    {"cd74", 333000, 0.0, "CD-R, 74 minutes"},
    {"dvd+r", 2295104, 0.0, "DVD+R, single layer"},
    {"dvd-r", 2298496, 0.0, "DVD-R, single layer"},
    {"dvd+r-dl", 4173824, 0.0, "DVD+R, dual layer"},
    {"dvd-r-dl", 4171712, 0.0, "DVD-R, dual layer"},
    {"bd", 12219392, 0.0, "BD-R, single layer (25 GB)"},
    {"bd-dl", 24438784, 0.0, "BD-R, dual layer (50 GB)"},
    {"bd-xl", 48878592, 0.0, "BD-R XL, triple layer (100 GB)"},
    {"bd-xl4", 62500864, 0.0, "BD-R XL, quad layer (128 GB)"},
    // FAT32 keeps a file's length in 32 bits; the stick's size is the user's.
    {"usb-fat32", 0, 4294967295.0, "a FAT32 drive of --size bytes, no file over 4 GiB - 1"},
};

} // namespace

const medium *findmedium(const std::string &name) {
  for (const medium &m : media)
    if (name == m.name)
      return &m;
  return nullptr;
}

const medium *justabove(double bytes) {
  // A size that another medium holds with little to spare is meant for
  // that one (700 MB for an 80-minute CD, above a 74-minute one).
  for (const medium &m : media) {
    const double room = static_cast<double>(m.sectors) * sectorbytes;
    if (m.sectors > 0 && bytes <= room && room <= bytes * 1.1)
      return nullptr;
  }
  for (const medium &m : media) {
    const double room = static_cast<double>(m.sectors) * sectorbytes;
    if (m.sectors > 0 && bytes > room && bytes <= room * 1.1)
      return &m;
  }
  return nullptr;
}

std::string medianames() {
  std::string out;
  for (const medium &m : media) {
    if (!out.empty())
      out += ", ";
    out += m.name;
  }
  return out;
}

void writemedia(std::ostream &out) {
  for (const medium &m : media) {
    std::string name = m.name;
    name.resize(std::max<std::size_t>(name.size(), 11), ' ');
    out << name;
    if (m.sectors > 0) {
      std::string bytes = std::to_string(static_cast<long long>(m.sectors) * 2048);
      bytes.insert(0, std::max<std::size_t>(bytes.size(), 16) - bytes.size(), ' ');
      std::string sectors = "(" + std::to_string(m.sectors) + " sectors)";
      sectors.resize(20, ' ');
      out << bytes << " bytes " << sectors;
    } else {
      out << "     from --size" << std::string(27, ' ');
    }
    out << m.what << '\n';
  }
}

double mediafilecost(double size) {
  return std::ceil(size / sectorbytes) * sectorbytes + mediarecord;
}

std::size_t belowroot(const std::string &root, std::string_view file) {
  std::size_t start = root.size();
  if (!root.empty() && root.back() != platform::sep)
    ++start;
  while (start < file.size() && file[start] == platform::sep)
    ++start;
  return start;
}

double mediacost(const std::string &root, const std::unordered_set<std::string> &onfolders,
                 const files &r) {
  double need = mediafilecost(r.size);
  eachfolder(root, r.file, [&](const std::string &folder) {
    if (!onfolders.count(folder))
      need += mediafolder;
  });
  return need;
}

double mediaalone(const std::string &root, const files &r) {
  // Every folder of the path counts: one separator below the root per folder.
  const std::size_t start = belowroot(root, r.file);
  const auto folders =
      std::count(r.file.begin() + static_cast<std::ptrdiff_t>(start), r.file.end(), platform::sep);
  return mediafilecost(r.size) + mediafolder * static_cast<double>(folders);
}
