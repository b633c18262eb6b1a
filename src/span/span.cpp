#include "span/span.h"

#include "linkcopy/copyfile.h"
#include "linkcopy/where.h"
#include "lists/lists.h"
#include "plan/media.h"
#include "platform/errors.h"
#include "relocation/explode.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <unordered_set>

namespace span {

std::string partname(std::string_view path, int index, int count) {
  std::string digits = std::to_string(index);
  const std::size_t width = std::max<std::size_t>(2, std::to_string(count).size());
  if (digits.size() < width)
    digits.insert(0, width - digits.size(), '0');
  return std::string(path) + ".part" + digits;
}

bool toobig(const capacity &c, double maxfile, const files &r) {
  if (maxfile > 0 && r.size > maxfile)
    return true;
  const double lines = manifestroom(c, r);
  return c.media ? mediaalone(c.root, r) + lines > c.dvd - mediafixed : r.size + lines > c.dvd;
}

namespace {

// The path of `file` below `root`, names joined by '/'.
std::string slashed(const std::string &root, std::string_view file) {
  std::string rel(file.substr(belowroot(root, file)));
  for (char &ch : rel)
    if (ch == platform::sep)
      ch = '/';
  return rel;
}

// The description lines of a file of `bytes` bytes at `path` cut into the
// parts `names` as the plan counts them: every disc number as long as
// `discdigits` allows, every offset and length as long as the whole size.
double descroom(const capacity &c, const std::string &path, std::int64_t bytes,
                const std::vector<std::string> &names, int discdigits) {
  if (!c.manifest)
    return 0.0;
  manifest::spanned s;
  s.rel = slashed(c.root, path);
  s.bytes = bytes;
  int most = 0;
  for (int d = 0; d < discdigits; ++d)
    most = most * 10 + 9;
  for (const std::string &n : names)
    s.parts.push_back({most, bytes, bytes, slashed(c.root, n)});
  // And the blank line before a disc's first such file.
  return manifest::spanroom(s, '/') + 1.0;
}

// The room part of `length` bytes at `path` takes alone on a disc.
double partcost(const capacity &c, const std::string &path, double length) {
  const files r{pathview(std::string_view(path)), length};
  return (c.media ? mediaalone(c.root, r) : length) + manifestroom(c, r);
}

bool samefile(const platform::entryinfo &a, const platform::entryinfo &b) {
  return a.size == b.size && a.mtime == b.mtime && a.device == b.device && a.id == b.id;
}

// Reads the whole file open as `in` (measured as `was`, `whole` bytes in the
// plan) for its digest `hex`: empty when it held still while it was read,
// else why not.
std::error_code readwhole(const platform::openfile &in, const platform::entryinfo &was,
                          std::int64_t whole, std::string &hex) {
  if (was.size != whole)
    return discmixerr::changed;
  platform::digest d;
  if (std::error_code ec = hashrange(in, 0, was.size, d, discmixerr::changed))
    return ec;
  platform::entryinfo now;
  if (std::error_code ec = platform::measurefile(in, now))
    return ec;
  if (!samefile(now, was))
    return discmixerr::changed;
  hex = manifest::hex(d);
  return {};
}

// Whether the file `name` of `dir` is still the one its parts were cut
// from (`at` then, `whole` bytes of digest `hex`): empty when it is;
// discmix's `changed` when its size or time tell otherwise, and
// `changed_while_cut` when only its bytes do (a change that put its time
// back), for which it is read once more; otherwise the reason.
std::error_code stillcut(const platform::folder &dir, const std::string &name,
                         const platform::entryinfo &at, std::int64_t whole,
                         const std::string &hex) {
  platform::entryinfo now;
  if (std::error_code ec = platform::measureat(dir, name, now))
    return ec;
  if (!samefile(now, at))
    return discmixerr::changed;
  platform::openfile again;
  platform::entryinfo info;
  platform::digest d;
  if (std::error_code ec = platform::openread(dir, name, again, info))
    return ec;
  if (std::error_code ec = hashrange(again, 0, info.size, d, discmixerr::changed))
    return ec;
  if (info.size != whole || manifest::hex(d) != hex)
    return discmixerr::changed_while_cut;
  return {};
}

} // namespace

namespace {

// The lengths of the parts of a file of `whole` bytes: `first` bytes first
// when not 0, then parts of `piece` bytes, the last one the rest.
std::vector<std::int64_t> lengthsof(std::int64_t whole, std::int64_t piece, std::int64_t first) {
  std::vector<std::int64_t> out;
  std::int64_t left = whole;
  if (first > 0 && first < left) {
    out.push_back(first);
    left -= first;
  }
  for (; left > piece; left -= piece)
    out.push_back(piece);
  out.push_back(left);
  return out;
}

// The largest multiple of the grain (at most `most`, 0 for no bound) whose
// part at `path` costs at most `room` with `cost`, found from the cost of an
// empty part down; 0 when not even one grain fits.
template <class Cost> std::int64_t largestpart(const Cost &cost, double room, double most) {
  std::int64_t piece = static_cast<std::int64_t>(std::floor((room - cost(0.0)) / grain)) * grain;
  if (most > 0)
    piece = std::min(piece, static_cast<std::int64_t>(std::floor(most / grain)) * grain);
  while (piece > 0 && cost(static_cast<double>(piece)) > room)
    piece -= grain;
  return std::max<std::int64_t>(piece, 0);
}

// What the cut of one file gives.
struct cutone {
  std::vector<std::string> names;
  std::vector<std::int64_t> lengths;
  std::string why; // why it is not cut; empty when it is
};

} // namespace

cuts cutcatalogue(const capacity &c, double maxfile, std::vector<files> &cat, patharena &arena,
                  bool pathorder) {
  cuts k;
  std::unordered_set<std::string_view> taken;
  double total = 0;
  for (const files &f : cat) {
    taken.insert(f.file);
    total += f.size;
  }
  // The parts are joined by `cat NAME.part*`: a file of the tree whose name
  // that pattern takes in would be joined with them.
  std::vector<std::string_view> sorted(taken.begin(), taken.end());
  std::sort(sorted.begin(), sorted.end());
  auto globbed = [&sorted](const std::string &path) {
    const std::string prefix = path + ".part";
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::string_view(prefix));
    return it != sorted.end() && it->substr(0, prefix.size()) == prefix ? std::string(*it)
                                                                        : std::string();
  };
  const double disc = c.dvd - (c.media ? mediafixed : 0.0);
  // Disc numbers in the description never have more digits than the most
  // discs a plan could use: one a record, and one a part.
  const int discdigits = static_cast<int>(
      std::to_string(static_cast<std::uint64_t>(static_cast<double>(cat.size()) + 2 +
                                                (disc > 0 ? total / std::max(disc, 1.0) : 0)))
          .size());
  // Cuts the file at `path` of `whole` bytes; `first` gives the room its
  // first part may take (the room left on the disc it comes to, for its
  // names and the description room `lines`), 0 for a whole disc.
  auto cut = [&](const std::string &path, std::int64_t whole,
                 const std::function<std::int64_t(const std::string &, double)> &first) {
    cutone out;
    // The parts' sizes and count depend on each other through the room of
    // their names in the description: a few rounds settle them.
    std::size_t count = 2;
    for (int round = 0; round < 8; ++round) {
      out.names.clear();
      for (std::size_t i = 1; i <= count; ++i)
        out.names.push_back(partname(path, static_cast<int>(i), static_cast<int>(count)));
      const double lines = descroom(c, path, whole, out.names, discdigits);
      const std::string &one = out.names.front();
      const std::int64_t piece =
          largestpart([&](double bytes) { return partcost(c, one, bytes); }, disc - lines, maxfile);
      if (piece <= 0 || whole / piece > 1000000) {
        out.why = "a disc has no room for a part of it";
        return out;
      }
      out.lengths = lengthsof(whole, piece, first ? first(one, lines) : 0);
      if (out.lengths.size() == count)
        break;
      count = out.lengths.size();
    }
    if (out.lengths.size() != out.names.size()) {
      out.why = "its parts cannot be settled";
      return out;
    }
    for (const std::string &n : out.names) {
      const std::size_t at = n.rfind(platform::sep);
      if (n.size() - (at == std::string::npos ? 0 : at + 1) > platform::longestname) {
        out.why = "the name of its parts would be too long";
        break;
      }
      if (taken.count(n)) {
        out.why = "the name of its part " + n + " is taken by a file of the tree";
        break;
      }
    }
    if (out.why.empty())
      if (const std::string other = globbed(path); !other.empty())
        out.why = "the name " + other +
                  " is taken by a file of the tree, and joining the parts by their names (" +
                  path.substr(path.rfind(platform::sep) + 1) + ".part*) would take it in";
    return out;
  };
  std::vector<cutone> made(cat.size());
  if (pathorder) {
    // The discs follow the path order: a file's first part takes the room
    // left on the disc it comes to, as the plan will place it there. The
    // plan's own greedy fill is followed here (a part is named where its
    // file stood, so that it comes to the same disc).
    std::vector<std::uint32_t> order(cat.size());
    std::vector<std::string> keys(cat.size());
    for (std::size_t i = 0; i < cat.size(); ++i) {
      order[i] = static_cast<std::uint32_t>(i);
      keys[i] = toobig(c, maxfile, cat[i]) ? partname(cat[i].file, 1, 2) : cat[i].file.str();
    }
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return pathless(keys[a], keys[b]); });
    std::unordered_set<std::string> onfolders;
    double used = 0.0;
    bool open = false;
    auto place = [&](const std::string &path, double bytes, double lines) {
      const files r{pathview(std::string_view(path)), bytes};
      double need = (c.media ? mediacost(c.root, onfolders, r) : bytes) + lines;
      if (!open || need > disc - used) {
        open = true;
        used = 0.0;
        onfolders.clear();
        need = (c.media ? mediaalone(c.root, r) : bytes) + lines;
      }
      used += need;
      if (c.media)
        eachfolder(c.root, r.file, [&](const std::string &f) { onfolders.insert(f); });
    };
    for (const std::uint32_t i : order) {
      const files &f = cat[i];
      if (!toobig(c, maxfile, f)) {
        place(f.file.str(), f.size, manifestroom(c, f));
        continue;
      }
      const std::string path = f.file.str();
      made[i] =
          cut(path, static_cast<std::int64_t>(f.size), [&](const std::string &one, double lines) {
            if (!open)
              return std::int64_t{0};
            return largestpart(
                [&](double bytes) {
                  const files r{pathview(std::string_view(one)), bytes};
                  return (c.media ? mediacost(c.root, onfolders, r) : bytes) + manifestroom(c, r) +
                         lines;
                },
                disc - used, maxfile);
          });
      if (!made[i].why.empty())
        continue;
      const double lines =
          descroom(c, path, static_cast<std::int64_t>(f.size), made[i].names, discdigits);
      for (std::size_t p = 0; p < made[i].names.size(); ++p) {
        const files r{pathview(std::string_view(made[i].names[p])),
                      static_cast<double>(made[i].lengths[p])};
        place(made[i].names[p], r.size, manifestroom(c, r) + lines);
      }
    }
  } else {
    // Largest first (and the packers): a part takes a whole disc, which is
    // the room left on the empty disc that a part, the largest record,
    // comes to.
    for (std::size_t i = 0; i < cat.size(); ++i)
      if (toobig(c, maxfile, cat[i]))
        made[i] = cut(cat[i].file.str(), static_cast<std::int64_t>(cat[i].size), nullptr);
  }
  std::vector<files> kept;
  kept.reserve(cat.size());
  for (std::size_t i = 0; i < cat.size(); ++i) {
    const files &f = cat[i];
    if (!toobig(c, maxfile, f)) {
      kept.push_back(f);
      continue;
    }
    const std::string path = f.file.str();
    const std::int64_t whole = static_cast<std::int64_t>(f.size);
    if (!made[i].why.empty()) {
      k.refused.emplace_back(path, made[i].why);
      kept.push_back(f);
      continue;
    }
    const std::vector<std::string> &names = made[i].names;
    const int count = static_cast<int>(names.size());
    cutfile cf;
    cf.original = path;
    cf.bytes = whole;
    const double lines = descroom(c, path, whole, names, discdigits);
    std::int64_t offset = 0;
    for (int n = 1; n <= count; ++n) {
      part p;
      p.original = path;
      p.index = n;
      p.count = count;
      p.offset = offset;
      p.length = made[i].lengths[static_cast<std::size_t>(n - 1)];
      p.whole = whole;
      offset += p.length;
      const std::string &name = names[static_cast<std::size_t>(n - 1)];
      const pathview at = arena.keep(name);
      kept.push_back({at, static_cast<double>(p.length)});
      if (c.manifest)
        k.room.emplace(at, lines);
      k.parts.emplace(name, p);
      cf.parts.push_back(name);
    }
    k.files.push_back(std::move(cf));
  }
  cat = std::move(kept);
  return k;
}

std::unordered_map<std::string, int> discsof(const cuts &k, const discplan &plan,
                                             const std::vector<files> &cat) {
  std::unordered_map<std::string, int> on;
  if (k.parts.empty())
    return on;
  std::size_t at = 0;
  for (const discsummary &d : plan.discs)
    for (; at < d.end; ++at) {
      const planstep s = plan.steps[at];
      if (s.drop)
        continue;
      const std::string file = cat[s.record].file.str();
      if (k.parts.count(file))
        on[file] = d.disc;
    }
  return on;
}

void writepreview(std::ostream &out, const cuts &k, const std::unordered_map<std::string, int> &on,
                  const std::string &root, const char *where) {
  if (k.files.empty())
    return;
  out << "spanned files (cut into parts; 'cat NAME.part*' joins them): " << k.files.size()
      << std::endl;
  // Paths below the root as the system writes them, as every other line of
  // the preview does.
  const auto below = [&](std::string_view file) { return file.substr(belowroot(root, file)); };
  for (const cutfile &f : k.files) {
    out << "  " << shown(below(f.original)) << ": " << f.bytes << " bytes in " << f.parts.size()
        << " parts" << std::endl;
    for (const std::string &p : f.parts) {
      const auto d = on.find(p);
      out << "    " << shown(below(p)) << ": " << k.parts.at(p).length << " bytes, "
          << (d == on.end() ? std::string("on no disc") : discname(d->second)) << std::endl;
    }
  }
  if (!where)
    return;
  std::uint64_t bytes = 0;
  for (const cutfile &f : k.files)
    bytes += static_cast<std::uint64_t>(f.bytes);
  if (*where == '\0')
    out << "the parts take " << bytes
        << " bytes beside their files while they are made; each file goes once its last part "
           "stands"
        << std::endl;
  else
    out << "the parts are copies, not links: they take " << bytes << " bytes beside their files"
        << std::endl;
}

std::uint64_t extraroom(const cuts &k, std::uint64_t cluster) {
  std::uint64_t need = 0;
  cluster = std::max<std::uint64_t>(cluster, 1);
  for (const auto &p : k.parts)
    need += (static_cast<std::uint64_t>(p.second.length) + cluster - 1) / cluster * cluster;
  return need;
}

moveresult makepart(run &r, const std::string &file, int disc, movecontext &mc, bool keep,
                    long count, const linewriter &write) {
  const part &p = r.k->parts.at(file);
  making &w = r.whole[p.original];
  const std::string origname = p.original.substr(p.original.rfind(platform::sep) + 1);
  bool last = false;
  platform::folder origdir;
  const fileaction act = [&](const platform::folder &from, const std::string &name,
                             const platform::folder &to, std::int64_t,
                             std::string &record) -> std::error_code {
    if (w.failed)
      return w.refused ? w.refused : std::error_code(discmixerr::part_missing);
    platform::openfile in;
    platform::entryinfo was;
    if (std::error_code ec = platform::openread(from, origname, in, was))
      return ec;
    if (w.hex.empty()) {
      // Read once, whole, before its first part: the digest that undo
      // holds the joined parts against, and each disc's description.
      if (was.size != p.whole)
        return discmixerr::changed;
      // A move takes the file away: what it is besides its bytes (owner,
      // mode, times, attributes) is read first, before this run's own
      // reads touch its access time, for undo to give back.
      if (!keep)
        if (std::error_code ec = platform::readmeta(in, w.meta))
          return ec;
      if (std::error_code ec = readwhole(in, was, p.whole, w.hex))
        return ec;
      w.at = was;
    } else if (!samefile(was, w.at)) {
      return discmixerr::changed;
    }
    movelog::partof line;
    line.index = p.index;
    line.count = p.count;
    line.offset = p.offset;
    line.length = p.length;
    line.whole = p.whole;
    line.hex = w.hex;
    if (!write(movelog::partline(line)))
      return std::make_error_code(std::errc::io_error);
    // Nothing is replaced but the part an earlier run of the log made here.
    const bool over = r.replace.count(file) != 0;
    // Before the last part of a move is made, and so before the file goes,
    // the log keeps what the file is besides its bytes.
    if (!keep && w.made == p.count - 1 && !write(movelog::metaline(w.meta)))
      return std::make_error_code(std::errc::io_error);
    platform::entryinfo there;
    if (!platform::measureat(to, name, there) && (!over || there.type != platform::entryinfo::file))
      return std::make_error_code(std::errc::file_exists);
    // Written under a temporary name, each named in the log before it is
    // made, so that one a killed run left is known as the run's own.
    platform::openfile out;
    std::string temp;
    std::error_code why = std::make_error_code(std::errc::file_exists);
    for (int attempt = 0; attempt < 100 && why == std::errc::file_exists; ++attempt) {
      temp = tempname(count, attempt);
      if (!write(movelog::templine(temp)))
        return std::make_error_code(std::errc::io_error);
      why = platform::createnew(to, temp, out);
    }
    if (why)
      return why;
    auto fail = [&](std::error_code ec) {
      platform::closefile(out);
      platform::removefileat(to, temp);
      return ec;
    };
    if (std::error_code ec = platform::samemode(in, out))
      return fail(ec);
    std::int64_t done = 0;
    if (std::error_code ec = platform::copyrange(in, p.offset, p.length, out, done))
      return fail(ec);
    platform::entryinfo now, written;
    if (std::error_code ec = platform::measurefile(in, now))
      return fail(ec);
    if (done != p.length || !samefile(now, w.at))
      return fail(discmixerr::changed);
    if (std::error_code ec = platform::settime(out, w.at.mtime))
      return fail(ec);
    if (std::error_code ec = platform::flushfile(out))
      return fail(ec);
    if (std::error_code ec = platform::measurefile(out, written))
      return fail(ec);
    if (written.size != p.length)
      return fail(discmixerr::copy_differs);
    // Read back from the device (the flush let go of its cached pages) and
    // held against the range it was copied from.
    if (r.verify) {
      platform::digest back, range;
      if (std::error_code ec = hashrange(out, 0, p.length, back, discmixerr::copy_differs))
        return fail(ec);
      if (std::error_code ec = hashrange(in, p.offset, p.length, range, discmixerr::copy_differs))
        return fail(ec);
      if (back != range)
        return fail(discmixerr::copy_differs);
    }
    if (std::error_code ec = platform::closefile(out))
      return fail(ec);
    // Copied and read back, perhaps for long: its folder is found where it
    // was held before the part takes its real name there, as a copy's is.
    if (std::error_code ec = folderstands(&discbase(mc), to))
      return ec;
    if (std::error_code ec =
            over ? platform::renameover(to, temp, name) : platform::renamenew(to, temp, name)) {
      platform::removefileat(to, temp);
      return ec;
    }
    platform::flushfolder(to);
    // A link or copy run records the part as the copy it is, and keeps its
    // place for as long as its file may still turn out to have changed.
    if (keep) {
      platform::entryinfo made;
      if (std::error_code ec = platform::measureat(to, name, made))
        return ec;
      record = movelog::copiedline(made.size, made.mtime, was.device, was.id);
      placedpart here;
      if (!platform::holdbelow(to, "", here.dir)) {
        here.name = name;
        here.path = file;
        w.placed.push_back(std::move(here));
      }
    }
    ++w.made;
    w.discs.insert(disc);
    if (w.made == (w.planned > 0 ? w.planned : p.count)) {
      last = true;
      platform::holdbelow(from, "", origdir);
    }
    return {};
  };
  moveresult out = placeinto(file, disc, static_cast<double>(p.length), mc, act);
  if (out.ec) {
    w.failed = true;
    return out;
  }
  if (!last)
    return out;
  // Every part stands, flushed, with its lines in the log: only now does
  // the whole file go, and only while it is still the file that was cut.
  std::error_code ec = origdir.held() ? stillcut(origdir, origname, w.at, p.whole, w.hex)
                                      : std::make_error_code(std::errc::no_such_file_or_directory);
  if (keep) {
    std::vector<placedpart> placed = std::move(w.placed);
    w.placed.clear();
    if (!ec)
      return out;
    // The parts of this run were cut from bytes that changed under them:
    // none of them may join a set, and all go again.
    for (const placedpart &one : placed) {
      if (const std::error_code gone = platform::removefileat(one.dir, one.name);
          gone && gone != std::errc::no_such_file_or_directory)
        std::cerr << "Not removed: " << shown(one.dir.path + platform::sep + one.name) << ": "
                  << gone.message() << std::endl;
      else
        platform::flushfolder(one.dir);
      r.dropped.push_back(one.path);
    }
    ++r.changed;
    w.failed = true;
    std::string discs;
    for (const int d : w.discs)
      discs += (discs.empty() ? "" : ", ") + std::to_string(d);
    std::cerr << "Changed while it was cut: " << shown(p.original) << ": "
              << (ec == discmixerr::changed_while_cut
                      ? std::string("its bytes are not those its parts were cut from")
                      : ec.message())
              << "; its parts made by this run are removed (disc"
              << (w.discs.size() == 1 ? " " : "s ") << discs << ")" << std::endl;
    out.ec = discmixerr::changed_while_cut;
    return out;
  }
  const bool changed = ec == discmixerr::changed_while_cut;
  if (!ec) {
    ec = platform::removefileat(origdir, origname);
    if (!ec) {
      platform::flushfolder(origdir);
      return out;
    }
  }
  // The file stays where it is: the log says so, for undo to know that the
  // parts are not the only copy of what was cut. One that is not there (its
  // folder went meanwhile) is not said to stay.
  if (ec != std::errc::no_such_file_or_directory && !write(movelog::stayedline(p.original))) {
    ++r.errors;
    std::cerr << "Not removed: " << shown(p.original)
              << ": the log could not be written (its parts stand on their discs)" << std::endl;
    return out;
  }
  if (changed) {
    ++r.errors;
    std::cerr << "Not removed: " << shown(p.original)
              << ": its bytes changed while it was cut, and its time was put back (its parts, "
                 "cut while it changed, stand on their discs; 'discmix --undo' removes them)"
              << std::endl;
    return out;
  }
  ++r.errors;
  std::cerr << "Not removed: " << shown(p.original) << ": " << ec.message()
            << " (its parts stand on their discs; 'discmix --undo' removes them)" << std::endl;
  return out;
}

std::error_code sameascut(run &r, const std::string &original, std::int64_t whole,
                          const platform::folder &rootf, const std::string &root,
                          const std::string &hex) {
  ondisc from;
  if (!placeoriginal(root, original, from))
    return discmixerr::not_below_root;
  platform::folder dir;
  if (std::error_code ec = platform::holdbelow(rootf, from.dir, dir))
    return ec;
  platform::openfile in;
  platform::entryinfo was;
  if (std::error_code ec = platform::openread(dir, from.name, in, was))
    return ec;
  std::string now;
  if (std::error_code ec = readwhole(in, was, whole, now))
    return ec;
  if (now != hex)
    return discmixerr::changed;
  // Read once for this run: its parts are made from what was read here.
  making &w = r.whole[original];
  w.hex = std::move(now);
  w.at = was;
  return {};
}

std::error_code samerange(const platform::folder &partdir, const std::string &partname,
                          const platform::folder &wholedir, const std::string &wholename,
                          std::int64_t offset, std::int64_t length) {
  platform::openfile a, b;
  platform::entryinfo ai, bi;
  if (std::error_code ec = platform::openread(partdir, partname, a, ai))
    return ec;
  if (std::error_code ec = platform::openread(wholedir, wholename, b, bi))
    return ec;
  if (ai.size != length || offset + length > bi.size)
    return discmixerr::copy_differs;
  platform::digest x, y;
  if (std::error_code ec = hashrange(a, 0, length, x, discmixerr::copy_differs))
    return ec;
  if (std::error_code ec = hashrange(b, offset, length, y, discmixerr::copy_differs))
    return ec;
  return x == y ? std::error_code() : std::error_code(discmixerr::copy_differs);
}

std::string wholeof(const std::string &file, int index, int count) {
  const std::size_t suffix = partname("", index, count).size();
  if (count < 2 || index < 1 || index > count || file.size() <= suffix)
    return {};
  std::string whole = file.substr(0, file.size() - suffix);
  return partname(whole, index, count) == file ? whole : std::string();
}

bool partstands(run &r, const std::string &file, int disc, const platform::folder &base,
                const platform::folder &rootf, const std::string &root, std::int64_t timegrain,
                const std::string &hex) {
  const part &p = r.k->parts.at(file);
  ondisc at, from;
  platform::entryinfo there, original;
  if (!placeondisc(root, file, disc, at) || !placeoriginal(root, p.original, from) ||
      measureplace(base, at.dir, at.name, there) ||
      measureplace(rootf, from.dir, from.name, original) ||
      there.type != platform::entryinfo::file || original.type != platform::entryinfo::file ||
      there.size != p.length || original.size != p.whole ||
      !sametime(there.mtime, original.mtime, timegrain))
    return false;
  // --verify means verified: a part found there is read back too.
  if (r.verify) {
    platform::folder a, b;
    if (platform::holdbelow(base, at.dir, a) || platform::holdbelow(rootf, from.dir, b) ||
        samerange(a, at.name, b, from.name, p.offset, p.length))
      return false;
  }
  r.whole[p.original].logged = hex;
  return true;
}

std::string disclines(const run &r, const std::unordered_map<std::string, int> &on, int disc,
                      const std::string &root) {
  std::string text;
  for (const cutfile &f : r.k->files) {
    const auto w = r.whole.find(f.original);
    if (w == r.whole.end() || (w->second.hex.empty() && w->second.logged.empty()))
      continue;
    bool here = false;
    manifest::spanned s;
    s.rel = listpath(root, f.original);
    s.bytes = f.bytes;
    s.hex = w->second.hex.empty() ? w->second.logged : w->second.hex;
    for (const std::string &name : f.parts) {
      const auto d = on.find(name);
      const part &p = r.k->parts.at(name);
      const int at = d == on.end() ? 0 : d->second;
      here = here || at == disc;
      s.parts.push_back({at, p.offset, p.length, listpath(root, name)});
    }
    if (here)
      text += manifest::spanlines(s);
  }
  return text.empty() ? text : "\n" + text;
}

namespace {

// The name under which undo joins a file's parts, in the folder of its
// first part on its disc.
std::string joinname(long count) {
  return ".discmix-join-" + std::to_string(count) + ".part";
}

// Removes `name` of `dir` when it stands as a regular file; true when
// nothing of that name is left.
bool cleared(const platform::folder &dir, const std::string &name) {
  const std::error_code ec = platform::removefileat(dir, name);
  return !ec || ec == std::errc::no_such_file_or_directory;
}

// The parts of one whole file, in order, as an undo finds them.
struct group {
  std::string original;
  std::vector<const movelog::moved *> parts; // by number, null for one the log lacks
  std::vector<platform::folder> dirs;        // each part's folder on its disc
  std::vector<ondisc> places;
};

// Whether each part of `g` that stands (`stands`) holds its range of the
// file `name` of `dir` (which then holds those bytes itself).
bool inthefile(const group &g, const std::vector<bool> &stands, const platform::folder &dir,
               const std::string &name) {
  for (std::size_t i = 0; i < g.parts.size(); ++i)
    if (stands[i] && samerange(g.dirs[i], g.places[i].name, dir, name, g.parts[i]->part.offset,
                               g.parts[i]->part.length))
      return false;
  return true;
}

// Whether the parts of `g` that stand (`stands`) hold the bytes the log
// recorded for them: each its own digest where the log gives every one of
// them one (a run with --manifest), else all of them standing and joined
// in order the whole file's.
bool aslogged(const group &g, const std::vector<bool> &stands) {
  const std::size_t n = g.parts.size();
  bool each = true, all = true;
  for (std::size_t i = 0; i < n; ++i) {
    all = all && stands[i];
    each = each && (!stands[i] || !g.parts[i]->digest.empty());
  }
  if (!each && !all)
    return false;
  platform::hashing h;
  if (!each && platform::hashstart(h))
    return false;
  std::vector<char> buf;
  for (std::size_t i = 0; i < n; ++i) {
    if (!stands[i])
      continue;
    platform::openfile in;
    platform::entryinfo info;
    if (platform::openread(g.dirs[i], g.places[i].name, in, info) ||
        info.size != g.parts[i]->part.length)
      return false;
    if (each) {
      platform::digest d;
      if (hashrange(in, 0, info.size, d, discmixerr::changed) ||
          manifest::hex(d) != g.parts[i]->digest)
        return false;
      continue;
    }
    if (buf.empty())
      buf.resize(piecesize(info.size, std::size_t{8} << 20));
    for (std::int64_t pos = 0; pos < info.size;) {
      std::size_t got = 0;
      if (platform::readat(in, pos, buf.data(), buf.size(), got) || got == 0 ||
          platform::hashadd(h, buf.data(), got))
        return false;
      pos += static_cast<std::int64_t>(got);
    }
  }
  if (each)
    return true;
  platform::digest d;
  return !platform::hashend(h, d) && manifest::hex(d) == g.parts.front()->part.hex;
}

} // namespace

bool unbegun(const platform::folder &rootf, const std::string &root, const std::string &file,
             int disc) {
  // "PATH.partKK": at least two digits, the whole file's name before them.
  const std::size_t dot = file.rfind(".part");
  if (dot == std::string::npos || file.size() - dot < 7 ||
      file.find_first_not_of("0123456789", dot + 5) != std::string::npos)
    return false;
  const std::string whole = file.substr(0, dot);
  ondisc at, self, home;
  platform::entryinfo info;
  if (!placeondisc(root, file, disc, at) || !placeoriginal(root, file, self) ||
      !placeoriginal(root, whole, home))
    return false;
  const auto gone = [&](const ondisc &p) {
    return measureplace(rootf, p.dir, p.name, info) == std::errc::no_such_file_or_directory;
  };
  return gone(at) && gone(self) && !measureplace(rootf, home.dir, home.name, info) &&
         info.type == platform::entryinfo::file;
}

undone undoparts(const platform::folder &rootf, const std::string &root,
                 const std::vector<movelog::moved> &parts,
                 const std::vector<movelog::temporaryfile> &temps,
                 const std::vector<std::string> &stayed, std::map<int, std::set<std::string>> &left,
                 bool eachfile, std::ostream &out, std::ostream &err) {
  undone u;
  std::map<std::string, group> groups;
  std::unordered_set<std::string> partfiles;
  for (const movelog::moved &m : parts) {
    const movelog::partof &p = m.part;
    const std::string original = wholeof(m.file, p.index, p.count);
    if (original.empty()) {
      ++u.failed;
      err << "Not restored: " << shown(m.file) << ": its log line names no part of a file"
          << std::endl;
      continue;
    }
    group &g = groups[original];
    g.original = original;
    if (g.parts.size() < static_cast<std::size_t>(p.count))
      g.parts.resize(static_cast<std::size_t>(p.count), nullptr);
    // The last line of a part tells where it stands.
    g.parts[static_cast<std::size_t>(p.index - 1)] = &m;
    partfiles.insert(m.file);
  }
  // The temporaries a killed run left: only bytes copied from the whole file.
  for (const movelog::temporaryfile &t : temps) {
    if (!partfiles.count(t.file))
      continue;
    ondisc at;
    platform::folder f;
    if (placeondisc(root, t.file, t.disc, at) && !platform::holdbelow(rootf, at.dir, f))
      cleared(f, t.name);
  }
  for (auto &entry : groups) {
    group &g = entry.second;
    const std::size_t n = g.parts.size();
    g.dirs.resize(n);
    g.places.resize(n);
    auto notrestored = [&](const std::string &why) {
      ++u.failed;
      err << "Not restored: " << shown(g.original) << ": " << why << std::endl;
    };
    // What stands of each part, with the length its line gives.
    std::vector<bool> stands(n, false);
    bool all = true;
    std::string missing;
    for (std::size_t i = 0; i < n; ++i) {
      const movelog::moved *m = g.parts[i];
      if (!m) {
        all = false;
        if (missing.empty())
          missing =
              "part " + std::to_string(i + 1) + " of " + std::to_string(n) + " was never made";
        continue;
      }
      placeondisc(root, m->file, m->disc, g.places[i]);
      addlevels(g.places[i].dir, left[m->disc]);
      platform::entryinfo info;
      if (!platform::holdbelow(rootf, g.places[i].dir, g.dirs[i]) &&
          !platform::measureat(g.dirs[i], g.places[i].name, info) &&
          info.type == platform::entryinfo::file && info.size == m->part.length) {
        stands[i] = true;
      } else {
        all = false;
        if (missing.empty())
          missing = "its part " + escaped(g.places[i].dir + platform::sep + g.places[i].name) +
                    " is missing or not as it was made";
      }
    }
    const movelog::moved &first =
        **std::find_if(g.parts.begin(), g.parts.end(), [](const movelog::moved *m) { return m; });
    // What the file was besides its bytes, on the line of its last part
    // made (a log of an older build has none).
    platform::filemeta meta;
    bool hasmeta = false;
    for (const movelog::moved *m : g.parts)
      if (m && !m->meta.empty())
        hasmeta = movelog::parsemeta(m->meta, meta);
    ondisc home;
    placeoriginal(root, g.original, home);
    const std::vector<std::string> olds = home.dir.empty()
                                              ? std::vector<std::string>()
                                              : explode(home.dir, std::string(1, platform::sep));
    platform::folder oldf;
    std::error_code why;
    const bool oldstands = holdchain(rootf, olds, false, oldf, why) == olds.size();
    platform::entryinfo there;
    const bool whole = oldstands && !platform::measureat(oldf, home.name, there);
    auto removeparts = [&] {
      for (std::size_t i = 0; i < n; ++i)
        if (stands[i])
          if (std::error_code ec = platform::removefileat(g.dirs[i], g.places[i].name)) {
            ++u.failed;
            err << "Not removed: " << shown(g.parts[i]->file) << ": " << ec.message() << std::endl;
          }
    };
    if (whole) {
      // Another file at its place (the file changed while it was cut, and
      // stayed): it stays as it is, and its parts go while they still hold
      // the bytes the log recorded, or bytes the file at its place holds
      // itself (a part cut after the change).
      auto another = [&](const std::string &what) {
        // A run that made every part may have taken the file away after its
        // last one: the file there now is then another, and the parts the
        // only copy of what was cut. They go only when the log says the file
        // stayed, or when the run never made its last part (and so never
        // took the file away).
        const bool everypart =
            std::all_of(g.parts.begin(), g.parts.end(), [](const movelog::moved *m) { return m; });
        if (everypart && std::find(stayed.begin(), stayed.end(), g.original) == stayed.end()) {
          notrestored(what + "; its parts stay on their discs, for the file they were cut from was "
                             "taken away (move the file at its place away, then 'discmix --undo' "
                             "joins them)");
          return;
        }
        if (!aslogged(g, stands) && !inthefile(g, stands, oldf, home.name)) {
          notrestored(what + "; its parts, not as they were made, stay on their discs");
          return;
        }
        removeparts();
        ++u.inplace;
        out << "parts removed: " << escaped(g.original)
            << " (the file at its place is not the one they were cut from, and stays)\n";
      };
      if (there.type != platform::entryinfo::file || there.size != first.part.whole) {
        another("another file stands at its place");
        continue;
      }
      // Both forms stand (a run killed before the whole file went, or an
      // undo killed after it came back): the parts go only when the file
      // is the one they were cut from.
      if (all) {
        platform::openfile f;
        platform::entryinfo info;
        platform::digest d;
        std::error_code ec = platform::openread(oldf, home.name, f, info);
        if (!ec)
          ec = hashrange(f, 0, info.size, d, discmixerr::changed);
        if (ec) {
          notrestored(ec.message());
          continue;
        }
        if (manifest::hex(d) != first.part.hex) {
          another("the file at its place is not the one its parts were cut from");
          continue;
        }
      }
      removeparts();
      ++u.inplace;
      continue;
    }
    if (!all) {
      notrestored(missing + "; what stands of it stays");
      continue;
    }
    // Joined in the folder of the first part, which is the run's own: a
    // temporary there of that name is one a killed undo left.
    const platform::folder &at = g.dirs[0];
    const std::string temp = joinname(g.parts[0]->count);
    if (!cleared(at, temp)) {
      notrestored("a temporary " + temp + " stands in the way and cannot be removed");
      continue;
    }
    platform::openfile joined;
    if (std::error_code ec = platform::createnew(at, temp, joined)) {
      notrestored(ec.message());
      continue;
    }
    auto fail = [&](const std::error_code &ec) {
      platform::closefile(joined);
      platform::removefileat(at, temp);
      notrestored(ec.message() + "; its parts stay on their discs");
    };
    platform::hashing h;
    std::error_code ec = platform::hashstart(h);
    platform::filetime mtime;
    std::vector<char> buf;
    for (std::size_t i = 0; i < n && !ec; ++i) {
      platform::openfile in;
      platform::entryinfo info;
      ec = platform::openread(g.dirs[i], g.places[i].name, in, info);
      if (!ec && info.size != g.parts[i]->part.length)
        ec = discmixerr::changed;
      if (ec)
        break;
      if (i == 0) {
        mtime = info.mtime;
        ec = platform::samemode(in, joined);
      }
      if (buf.empty())
        buf.resize(piecesize(info.size, std::size_t{8} << 20));
      for (std::int64_t pos = 0; pos < info.size && !ec;) {
        std::size_t got = 0;
        ec = platform::readat(in, pos, buf.data(), buf.size(), got);
        if (!ec && got == 0)
          ec = discmixerr::changed;
        if (!ec)
          ec = platform::hashadd(h, buf.data(), got);
        if (!ec)
          ec = platform::writeall(joined, buf.data(), got);
        pos += static_cast<std::int64_t>(got);
      }
    }
    platform::digest d;
    if (!ec)
      ec = platform::hashend(h, d);
    if (!ec && manifest::hex(d) != first.part.hex)
      ec = discmixerr::parts_differ;
    // Its owner, mode, attributes and times as the cut found them; what the
    // system refuses of them is said, and the file comes back all the same.
    std::error_code metaec;
    bool ownerdenied = false;
    if (!ec && hasmeta)
      metaec = platform::givemeta(joined, meta, ownerdenied);
    else if (!ec)
      ec = platform::settime(joined, mtime);
    if (!ec)
      ec = platform::flushfile(joined);
    if (!ec)
      ec = platform::closefile(joined);
    if (ec) {
      fail(ec);
      continue;
    }
    // Its folders are made again where they are gone; then the file is
    // moved into its place, never replacing anything, and its parts go.
    std::error_code folderwhy;
    if (holdchain(rootf, olds, true, oldf, folderwhy) != olds.size()) {
      platform::removefileat(at, temp);
      notrestored("a folder of its place could not be made: " + folderwhy.message());
      continue;
    }
    if ((ec = platform::moveat(at, temp, oldf, home.name, first.part.whole))) {
      platform::removefileat(at, temp);
      notrestored(ec.message() + "; its parts stay on their discs");
      continue;
    }
    platform::flushfolder(oldf);
    removeparts();
    ++u.joined;
    if (eachfile)
      out << "joined: " << escaped(g.original) << '\n';
    if (ownerdenied)
      ++u.owners;
    if (metaec) {
      ++u.bare;
      err << "Joined without all it was: " << shown(g.original) << ": " << metaec.message()
          << std::endl;
    }
  }
  // Said once: without the privilege, every file joined is the user's.
  if (u.owners > 0)
    err << "discmix: " << u.owners << (u.owners == 1 ? " file" : " files")
        << " joined from their parts could not be given back their owner and group: that "
           "takes a privilege this undo lacks (root's); their mode, times and attributes are "
           "as they were"
        << std::endl;
  return u;
}

} // namespace span
