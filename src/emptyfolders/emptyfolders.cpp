#include "emptyfolders/emptyfolders.h"

#include "plan/media.h"
#include "platform/errors.h"
#include "relocation/discname.h"
#include "relocation/explode.h"
#include "relocation/held.h"

#include <unordered_map>
#include <unordered_set>

std::vector<std::string> emptynames(const std::string &rootpath, const std::string &path) {
  const std::size_t start =
      rootpath.back() == platform::sep ? rootpath.size() : rootpath.size() + 1;
  // Below the root means the root and a separator first ("/r" is not below "/rx").
  if (path.size() <= start || path.compare(0, rootpath.size(), rootpath) != 0 ||
      (start > rootpath.size() && path[rootpath.size()] != platform::sep))
    return {};
  return explode(path.substr(start), std::string(1, platform::sep));
}

std::vector<emptyfolder> placeempty(const capacity &c, const std::vector<files> &cat,
                                    const discplan &plan, const std::vector<std::string> &folders) {
  // The disc of the first file of every folder that holds files, in the
  // plan's order.
  std::unordered_map<std::string_view, int> first;
  std::size_t at = 0;
  for (const discsummary &d : plan.discs)
    for (; at < d.end; ++at) {
      const planstep s = plan.steps[at];
      if (s.drop)
        continue;
      const std::string_view file = cat[s.record].file.raw();
      const std::size_t cut = file.rfind(platform::sep);
      first.emplace(file.substr(0, cut), d.disc);
    }
  std::vector<emptyfolder> out;
  out.reserve(folders.size());
  for (const std::string &f : folders) {
    const std::size_t cut = f.rfind(platform::sep);
    const auto it = first.find(std::string_view(f).substr(0, cut));
    out.push_back({f, it == first.end() ? 1 : it->second});
  }
  if (!c.media)
    return out;
  // On a medium the folders take room of their own: what each disc holds
  // already, then each empty folder's chain where the disc lacks it. A
  // folder its own disc has no room for goes to the first disc that has.
  std::vector<std::unordered_set<std::string>> onfolders(plan.discs.size());
  std::vector<double> room(plan.discs.size());
  at = 0;
  for (std::size_t k = 0; k < plan.discs.size(); ++k) {
    room[k] = plan.discs[k].room;
    for (; at < plan.discs[k].end; ++at)
      if (!plan.steps[at].drop)
        eachfolder(c.root, cat[plan.steps[at].record].file.raw(),
                   [&](const std::string &folder) { onfolders[k].insert(folder); });
  }
  std::vector<std::string> added;
  auto fits = [&](const std::string &path, std::size_t k) {
    double need = 0;
    added.clear();
    // The folder itself is a level of the path of a file below it.
    eachfolder(c.root, path + platform::sep + "x", [&](const std::string &folder) {
      if (!onfolders[k].count(folder)) {
        need += mediafolder;
        added.push_back(folder);
      }
    });
    if (room[k] + need > c.dvd)
      return false;
    room[k] += need;
    onfolders[k].insert(added.begin(), added.end());
    return true;
  };
  for (emptyfolder &e : out) {
    const std::size_t own = static_cast<std::size_t>(e.disc - 1);
    if (own < plan.discs.size() && fits(e.path, own))
      continue;
    e.disc = 0;
    for (std::size_t k = 0; k < plan.discs.size() && e.disc == 0; ++k)
      if (k != own && fits(e.path, k))
        e.disc = plan.discs[k].disc;
  }
  return out;
}

std::error_code makeempty(const platform::folder &root, const platform::folder &base,
                          const std::string &rootpath, const std::string &path, int disc, bool move,
                          std::string &destination) {
  std::vector<std::string> names = emptynames(rootpath, path);
  const std::string sep(1, platform::sep);
  destination = base.path + (base.path.back() == platform::sep ? "" : sep) + discname(disc);
  for (const std::string &n : names)
    destination += sep + n;
  if (names.empty())
    return discmixerr::not_below_root;
  std::vector<std::string> chain = names;
  chain.insert(chain.begin(), discname(disc));
  std::error_code why;
  platform::folder made;
  if (!move)
    return holdchain(base, chain, true, made, why) == chain.size() ? std::error_code() : why;
  // The original goes first: the system removes only a folder that is
  // empty, so one that got something since the walk stays, with what it
  // holds, and nothing is made for it. Its line in the log comes before, so
  // that a run killed before the folder stands on the disc is undone all the
  // same.
  const std::string name = names.back();
  names.pop_back();
  platform::folder parent;
  if (holdchain(root, names, false, parent, why) != names.size())
    return why ? why : std::make_error_code(std::errc::no_such_file_or_directory);
  if (std::error_code gone = platform::removeat(parent, name))
    return gone;
  if (holdchain(base, chain, true, made, why) == chain.size())
    return {};
  // No place on the disc: the folder is made again where it was.
  platform::folder back;
  bool created = false;
  platform::holdorcreate(parent, name, back, created);
  return why;
}
