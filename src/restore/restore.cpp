#include "restore/restore.h"

#include "common/common.h"
#include "manifest/manifest.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "relocation/held.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// A disc read in this run, held while the run may still need its parts.
struct discheld {
  std::string given;     // as the command line or --from names it
  platform::folder dir;  // the disc
  manifest::discread d;  // its manifest as read
  bool restored = false; // its own files are restored already
};

// A file cut into parts that waits for a disc: what the summary tells.
struct waiter {
  std::string place;  // where it goes
  std::set<int> need; // the discs of its parts that are not read yet
  std::string kept;   // the folder that holds its parts read so far
  int parts = 0, held = 0;
  std::int64_t bytes = 0; // the whole file's size
};

// The restore's own folder at DEST's top, where the parts of files cut into
// parts wait for their other discs, and the discs of a set restored so far
// are recorded, between runs.
struct waitarea {
  bool looked = false;  // DEST's top was looked at for it
  std::string name;     // its name in DEST, once one of the restore's own is held
  std::string freename; // where one would be made (empty: nowhere)
  platform::folder dir; // held while the run uses it
};

// What a restore has done so far.
struct tally {
  int restored = 0, there = 0, failed = 0, unreadable = 0, refused = 0;
  std::set<int> read; // the discs read
  int discs = 0;      // of how many, as their descriptions say (0: not known)
  std::string plan;   // the plan of the set, as the first description read says
  std::string set;    // the set's identity, as the first description read says (empty: not told)
  bool known = false; // a description was read: the set is known
  // The set's files and bytes as every description read tells them (-1:
  // one did not), and each disc's own, of those read and those an earlier
  // run recorded: what is left of the set waits for the discs not given.
  std::int64_t setfiles = -1, setbytes = -1;
  std::map<int, std::pair<std::int64_t, std::int64_t>> counts;
  // Every path the discs read name (their files and parts): a temporary
  // never takes one of these names, so that a real file of any name is
  // restored, and nothing of them is ever taken for a temporary.
  std::unordered_set<std::string> listed;
  std::unordered_set<std::string> tops; // the first names of those paths (DEST's top)
  // Every part that a description read names, by its disc and path: a part
  // is never restored as a file of its own, whichever disc describes it.
  std::set<std::pair<int, std::string>> parts;
  std::map<std::string, waiter> waiting; // by the file's description's key
  std::map<int, int> discfailed;         // files of each disc read that failed
  waitarea area;
};

// The text that tells the waiting folder as a restore's own: its note's first line.
const char *const areamark =
    "discmix --restore-to keeps here what a restore into this folder needs between its runs.";

// The whole note of the waiting folder, written once when it is made.
std::string areatext() {
  return std::string(areamark) +
         "\nEvery file here is the restore's own: KEY.txt describes a file cut into parts and\n"
         "KEY.part01, KEY.part02, ... are the parts of it read so far; SET.discs names the discs\n"
         "of a set restored so far. A restore into this folder with the discs still to come\n"
         "joins the parts, checks each file against its digest and removes what it no longer\n"
         "needs, this folder too once it holds nothing else.\n";
}

// The name of the note of the waiting folder.
const char *const waitingnote = "about.txt";

// The names the waiting folder may take at DEST's top, the first free one
// first: ".discmix-waiting", ".discmix-waiting-2", ...
std::string areaname(int k) {
  return k == 0 ? ".discmix-waiting" : ".discmix-waiting-" + std::to_string(k + 1);
}

// The name under which the waiting folder `name` is made whole before it is renamed into place.
std::string areatemp(const std::string &name) {
  return name + ".part";
}

// The name under which the waiting folder `name` is taken apart once the
// set whose key is `key` is restored whole: until it is gone, its name
// tells a later run that the set was whole.
std::string areaspent(const std::string &name, const std::string &key) {
  return name + ".part-" + key;
}

// The name of part `k` (from 1) of `parts` of the file whose key is `key`
// in the waiting folder: KEY.part01, ...
std::string keptname(const std::string &key, std::size_t k, std::size_t parts) {
  std::string n = std::to_string(k);
  const std::size_t width = std::max<std::size_t>(2, std::to_string(parts).size());
  return key + ".part" + std::string(width > n.size() ? width - n.size() : 0, '0') + n;
}

// The first `digits` hex digits of the digest of `text`.
std::string digestof(const std::string &text, std::size_t digits) {
  platform::hashing h;
  platform::digest d{};
  if (platform::hashstart(h) || platform::hashadd(h, text.data(), text.size()) ||
      platform::hashend(h, d))
    return "0";
  return manifest::hex(d).substr(0, digits);
}

// The digest's first 16 hex digits of `text`, for a name too long to carry another.
std::string shortdigest(const std::string &text) {
  return digestof(text, 16);
}

// The key of a file cut into parts: its description's digest, so that two
// versions of a file, or one cut otherwise, never take each other's parts.
std::string spankey(const manifest::spanned &s) {
  return digestof(manifest::spanlines(s), 32);
}

// The key of a set: its identity, or without it its count of discs and plan.
std::string setkey(const tally &t) {
  return digestof(
      t.set.empty() ? "discs " + std::to_string(t.discs) + "\nplan " + t.plan : "set " + t.set, 32);
}

// The temporary name of a file `name` while it is restored: ".NAME.discmix-restore"
// (a long name's digest instead of it); `attempt` above 0 gives another,
// for when that one is taken.
std::string tempname(const std::string &name, int attempt) {
  const std::string base = name.size() <= 200 ? "." + name + ".discmix-restore"
                                              : ".discmix-restore-" + shortdigest(name);
  return attempt == 0 ? base : base + "-" + std::to_string(attempt + 1);
}

// The path `rel` below `top` ('/' between names) with the system's one
// separator, as a message names it.
std::string shownbelow(const std::string &top, std::string rel) {
  std::replace(rel.begin(), rel.end(), '/', platform::sep);
  return top + rel;
}

// `rel`'s folder and name, split at its last '/'.
std::string joined(const std::string &dirrel, const std::string &name) {
  return dirrel.empty() ? name : dirrel + "/" + name;
}

// Names a file at the temporary name `part` in `to`: a restore that was
// stopped may have left it, but so may a disc of an earlier run or its
// owner have put it there, and nothing tells them apart; it stays.
void nameleftover(const platform::folder &to, const std::string &part, std::ostream &out) {
  out << "Left where it is: " << shown(to.path + platform::sep + part)
      << " (a restore that was stopped may have left it; remove it if it is no file of yours)"
      << std::endl;
}

// Whether the regular file `part` of `to` holds the first bytes of the
// files `ins` read one after the other, and no others: what a restore of
// them that was stopped leaves, and nothing of its own.
bool leftoverof(const platform::folder &to, const std::string &part,
                const std::vector<platform::openfile> &ins,
                const std::vector<platform::entryinfo> &infos) {
  platform::openfile f;
  platform::entryinfo info;
  if (platform::openread(to, part, f, info))
    return false;
  std::int64_t total = 0;
  for (const platform::entryinfo &i : infos)
    total += i.size;
  if (info.size > total)
    return false;
  std::vector<char> a(1 << 16), b(1 << 16);
  std::int64_t at = 0; // in the leftover
  for (std::size_t k = 0; k < ins.size() && at < info.size; ++k)
    for (std::int64_t in = 0; in < infos[k].size && at < info.size;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
          {static_cast<std::int64_t>(a.size()), infos[k].size - in, info.size - at}));
      std::size_t got = 0, mine = 0;
      if (platform::readat(ins[k], in, a.data(), want, got) || got == 0 ||
          platform::readat(f, at, b.data(), got, mine) || mine != got ||
          std::memcmp(a.data(), b.data(), got) != 0)
        return false;
      in += static_cast<std::int64_t>(got);
      at += static_cast<std::int64_t>(got);
    }
  return at == info.size;
}

// Creates the temporary of `name` in `to` (whose path below DEST is
// `dirrel`), into `part`, for the bytes of `ins`. A name a disc names is a
// file's, and is passed by; a file that stands at a name is named and
// passed by too, never removed, unless it holds nothing but the first bytes
// of `ins` (a stopped restore's, which no one loses).
std::error_code maketemp(const platform::folder &to, const std::string &dirrel,
                         const std::string &name, const tally &t,
                         const std::vector<platform::openfile> &ins,
                         const std::vector<platform::entryinfo> &infos, platform::openfile &outf,
                         std::string &part, std::ostream &out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    part = tempname(name, attempt);
    if (part == name || t.listed.count(joined(dirrel, part)))
      continue;
    platform::entryinfo info;
    if (!platform::measureat(to, part, info)) {
      if (info.type != platform::entryinfo::file)
        continue;
      if (!leftoverof(to, part, ins, infos) || platform::removefileat(to, part)) {
        if (attempt == 0)
          nameleftover(to, part, out);
        continue;
      }
    }
    const std::error_code ec = platform::createnew(to, part, outf);
    if (ec != std::errc::file_exists)
      return ec;
  }
  return std::make_error_code(std::errc::file_exists);
}

// One piece of a file to be written: `name` of the held folder `dir`, of
// `length` bytes (-1: whatever it holds).
struct piece {
  const platform::folder *dir = nullptr;
  std::string name;
  std::int64_t length = -1;
};

// How a file made of pieces ended.
enum class made { restored, there, differs, failed };

// Writes the pieces `from`, one after the other, to `name` in `to` (whose
// path below DEST is `dirrel`) through a temporary, the digest computed from
// the bytes written; the file is renamed into place only with the digest
// `hex`, and never replaces anything: a file that appears there meanwhile
// with those bytes (another restore's) counts as there already.
made writechecked(const std::vector<piece> &from, const platform::folder &to,
                  const std::string &dirrel, const std::string &name, const std::string &hex,
                  const tally &t, std::error_code &why, std::ostream &out) {
  why.clear();
  std::vector<platform::openfile> ins(from.size());
  std::vector<platform::entryinfo> infos(from.size());
  std::int64_t total = 0;
  for (std::size_t k = 0; k < from.size(); ++k) {
    if ((why = platform::openread(*from[k].dir, from[k].name, ins[k], infos[k])))
      return made::failed;
    total += infos[k].size;
  }
  platform::openfile outf;
  std::string part;
  if ((why = maketemp(to, dirrel, name, t, ins, infos, outf, part, out)))
    return made::failed;
  auto fail = [&](std::error_code ec, made how = made::failed) {
    platform::closefile(outf);
    platform::removefileat(to, part);
    why = ec;
    return how;
  };
  // The disc's file's permissions, never more, before any byte is written.
  if (std::error_code ec = platform::samemode(ins[0], outf))
    return fail(ec);
  platform::hashing h;
  if (std::error_code ec = platform::hashstart(h))
    return fail(ec);
  std::vector<char> buf(piecesize(total, std::size_t{1} << 20));
  for (std::size_t k = 0; k < from.size(); ++k) {
    std::int64_t at = 0;
    for (;;) {
      std::size_t got = 0;
      if (std::error_code ec = platform::readat(ins[k], at, buf.data(), buf.size(), got))
        return fail(ec);
      if (got == 0)
        break;
      // The bytes pass through here anyway: they are hashed as they go out.
      if (std::error_code ec = platform::hashadd(h, buf.data(), got))
        return fail(ec);
      if (std::error_code ec = platform::writeall(outf, buf.data(), got))
        return fail(ec);
      at += static_cast<std::int64_t>(got);
    }
    // A part of another length would shift every byte after it.
    if (from[k].length >= 0 && at != from[k].length)
      return fail(std::make_error_code(std::errc::illegal_byte_sequence), made::differs);
  }
  platform::digest d;
  if (std::error_code ec = platform::hashend(h, d))
    return fail(ec);
  if (manifest::hex(d) != hex)
    return fail(std::make_error_code(std::errc::illegal_byte_sequence), made::differs);
  if (std::error_code ec = platform::settime(outf, infos[0].mtime))
    return fail(ec);
  if (std::error_code ec = platform::flushfile(outf))
    return fail(ec);
  if (std::error_code ec = platform::closefile(outf))
    return fail(ec);
  std::error_code ec = platform::renamenew(to, part, name);
  if (!ec)
    return made::restored;
  platform::removefileat(to, part);
  why = ec;
  if (ec != std::errc::file_exists)
    return made::failed;
  platform::digest got;
  std::int64_t bytes = 0;
  if (!manifest::hashfile(to, name, got, bytes) && manifest::hex(got) == hex)
    return made::there;
  why = std::make_error_code(std::errc::file_exists);
  return made::failed;
}

// What stands at `name` of `to` where a file with the digest `hex` goes:
// nothing (false), or the file itself or something else (true, `problem`
// empty for the file itself).
bool standing(const platform::folder &to, const std::string &name, const std::string &hex,
              std::string &problem) {
  problem.clear();
  platform::entryinfo info;
  if (platform::measureat(to, name, info))
    return false;
  platform::digest got;
  std::int64_t bytes = 0;
  if (info.type != platform::entryinfo::file)
    problem = "something that is no file stands there";
  else if (std::error_code ec = manifest::hashfile(to, name, got, bytes))
    problem = ec.message();
  else if (manifest::hex(got) != hex)
    problem = "another file stands there, and stays";
  return true;
}

// Splits `rel` into the folder names and the last name, the folder's path
// below the disc (system separators) and below DEST ('/'); false for a path
// that could lead out.
bool splitrel(const std::string &rel, std::vector<std::string> &names, std::string &name,
              std::string &sysdir, std::string &dirrel) {
  if (!manifest::pathnames(rel, names))
    return false;
  name = names.back();
  names.pop_back();
  sysdir.clear();
  dirrel.clear();
  for (const std::string &n : names) {
    sysdir += (sysdir.empty() ? "" : std::string(1, platform::sep)) + n;
    dirrel += (dirrel.empty() ? "" : "/") + n;
  }
  return true;
}

// Whether `rel` on disc `disc` is a part of a file that `d` describes as cut into parts.
bool ispart(const manifest::discread &d, const std::string &rel) {
  for (const manifest::spanned &s : d.spans)
    for (const manifest::partref &p : s.parts)
      if (p.disc == d.disc && p.rel == rel)
        return true;
  return false;
}

// Whether the last name of `rel` ends as a part's does: ".part" and two or more digits.
bool partlike(const std::string &rel) {
  const std::size_t dot = rel.rfind(".part");
  if (dot == std::string::npos || rel.size() - dot - 5 < 2 ||
      rel.find('/', dot) != std::string::npos)
    return false;
  return rel.find_first_not_of("0123456789", dot + 5) == std::string::npos;
}

// Restores the files of the disc `h` (its parts of files cut into parts
// aside) into `dest`.
void restoredisc(discheld &h, const platform::folder &dest, tally &t, std::ostream &out,
                 std::ostream &err) {
  const manifest::discread &d = h.d;
  const std::string top = dest.path.back() == platform::sep ? dest.path : dest.path + platform::sep;
  int restored = 0, there = 0, failed = 0;
  // The parts that this disc's own description puts on other discs: one of
  // them in its digest list is a description edited since, and no file.
  std::unordered_map<std::string, int> elsewhere;
  for (const manifest::spanned &s : d.spans)
    for (const manifest::partref &p : s.parts)
      if (p.disc != d.disc)
        elsewhere.emplace(p.rel, p.disc);
  for (const manifest::line &l : d.files) {
    std::vector<std::string> names;
    const std::string place = shownbelow(top, l.rel);
    auto fail = [&](const std::string &why) {
      ++failed;
      err << "Not restored: " << shown(place) << " (from disc " << d.disc << ", " << shown(h.given)
          << "): " << shown(why) << std::endl;
    };
    // A part is never a file of its own: it is joined with the others.
    if (ispart(d, l.rel) || t.parts.count({d.disc, l.rel}))
      continue;
    if (const auto e = elsewhere.find(l.rel); e != elsewhere.end()) {
      fail("it is a part of a file cut into parts that the description on the disc puts on disc " +
           std::to_string(e->second) + " (--check names what does not agree)");
      continue;
    }
    if (d.badspans > 0 && partlike(l.rel)) {
      fail("it may be a part of a file cut into parts whose description on the disc does not "
           "hold together");
      continue;
    }
    std::string name, sysdir, dirrel;
    if (!splitrel(l.rel, names, name, sysdir, dirrel)) {
      fail("its path could lead out of the folder");
      continue;
    }
    platform::folder src, to;
    if (std::error_code ec = platform::holdbelow(h.dir, sysdir, src)) {
      fail(ec.message());
      continue;
    }
    std::error_code why;
    if (holdchain(dest, names, true, to, why) != names.size()) {
      fail("a folder of its place could not be made: " + why.message());
      continue;
    }
    // A file that stands there already is never replaced: the same bytes
    // are the file restored, other bytes a file of someone's that stays.
    std::string problem;
    if (standing(to, name, l.hex, problem)) {
      if (problem.empty()) {
        ++there;
        // What a restore of it that was stopped may have left is named.
        const std::string part = tempname(name, 0);
        platform::entryinfo info;
        if (part != name && !t.listed.count(joined(dirrel, part)) &&
            !platform::measureat(to, part, info) && info.type == platform::entryinfo::file) {
          std::vector<platform::openfile> ins(1);
          std::vector<platform::entryinfo> infos(1);
          if (platform::openread(src, name, ins[0], infos[0]) ||
              !leftoverof(to, part, ins, infos) || platform::removefileat(to, part))
            nameleftover(to, part, out);
        }
      } else {
        fail(problem);
      }
      continue;
    }
    const made m = writechecked({piece{&src, name, l.bytes}}, to, dirrel, name, l.hex, t, why, out);
    if (m == made::differs)
      fail("its bytes on the disc do not match its digest in the manifest");
    else if (m == made::failed)
      fail(why.message());
    else if (m == made::there)
      ++there;
    else
      ++restored;
  }
  for (const std::string &bad : d.badlines) {
    ++failed;
    err << "Not restored: a line of the manifest of " << shown(h.given)
        << " is none: " << shown(bad) << std::endl;
  }
  for (const std::string &rel : d.unsummed) {
    ++failed;
    err << "Not restored: " << shown(rel) << " of " << shown(h.given)
        << ": the disc's description lists it, but its digest list does not, so it cannot be "
           "checked"
        << std::endl;
  }
  if (d.badspans > 0) {
    ++failed;
    err << "Not restored: " << d.badspans
        << (d.badspans == 1 ? " file cut into parts" : " files cut into parts") << " of "
        << shown(h.given) << ": the description on the disc does not hold together" << std::endl;
  }
  out << "Disc " << d.disc << (t.discs > 0 ? " of " + std::to_string(t.discs) : std::string())
      << " (" << shown(h.given) << "): " << restored << " restored, " << there << " there already, "
      << failed << " failed" << std::endl;
  t.restored += restored;
  t.there += there;
  t.failed += failed;
  t.discfailed[d.disc] += failed;
  h.restored = true;
}

// Reads the regular file `name` of `dir` whole (a note: small), or nothing.
std::string readnote(const platform::folder &dir, const std::string &name) {
  platform::openfile f;
  platform::entryinfo fi;
  std::string text;
  if (platform::openread(dir, name, f, fi) || fi.size > (1 << 20))
    return text;
  std::vector<char> buf(static_cast<std::size_t>(fi.size));
  std::size_t got = 0;
  if (!buf.empty() && !platform::readat(f, 0, buf.data(), buf.size(), got))
    text.assign(buf.data(), got);
  return text;
}

// Calls `each` with every name in the held folder `f` but "." and "..".
template <class Each> void eachname(const platform::folder &f, Each each) {
  std::error_code ec;
  platform::listing *l = platform::openlisting(f.path.c_str(), ec);
  if (!l)
    return;
  std::vector<std::string> names;
  for (const char *n; (n = platform::nextentry(l)) != nullptr;)
    if (std::string_view(n) != "." && std::string_view(n) != "..")
      names.emplace_back(n);
  platform::closelisting(l);
  for (const std::string &n : names)
    each(n);
}

// Whether the folder `name` of `dest` is a waiting folder that a restore
// made whole, by its note's first line.
bool ownarea(const platform::folder &dest, const std::string &name, platform::folder &out) {
  platform::entryinfo info;
  if (platform::measureat(dest, name, info) || info.type != platform::entryinfo::dir ||
      platform::holdbelow(dest, name, out))
    return false;
  const std::string text = readnote(out, waitingnote);
  const std::size_t end = text.find('\n');
  return text.substr(0, end == std::string::npos ? text.size() : end) == areamark;
}

// Whether `n` is a name the restore gives a file in its waiting folder: its
// note, a file's note or part (KEY.txt, KEY.part01), a set's discs
// (KEY.discs), or a temporary of one of them (a name that starts with a dot).
bool areafile(const std::string &n) {
  if (n == waitingnote || (!n.empty() && n[0] == '.'))
    return true;
  const std::size_t dot = n.find('.');
  return dot == 32 && n.find_first_not_of("0123456789abcdef") == 32 &&
         (n.compare(dot, std::string::npos, ".txt") == 0 ||
          n.compare(dot, std::string::npos, ".discs") == 0 ||
          (n.compare(dot, 5, ".part") == 0 && n.size() > dot + 5 &&
           n.find_first_not_of("0123456789", dot + 5) == std::string::npos));
}

// Removes the waiting folder that a restore stopped at its temporary name
// `tmp` of `dest`: one it was making (nothing in it but the first bytes of
// its note, or nothing at all), or one it was taking apart (its note whole,
// and nothing but the restore's own files). Anything else there stays.
void dropunmade(const platform::folder &dest, const std::string &tmp) {
  platform::entryinfo info;
  platform::folder f;
  if (platform::measureat(dest, tmp, info) || info.type != platform::entryinfo::dir ||
      platform::holdbelow(dest, tmp, f))
    return;
  const std::string note = readnote(f, waitingnote);
  const bool whole = note.rfind(std::string(areamark) + "\n", 0) == 0;
  bool ours = true;
  std::vector<std::string> names;
  eachname(f, [&](const std::string &n) {
    platform::entryinfo ni;
    names.push_back(n);
    ours = ours && !platform::measureat(f, n, ni) && ni.type == platform::entryinfo::file &&
           (whole ? areafile(n)
                  : n == waitingnote && ni.size == static_cast<std::int64_t>(note.size()) &&
                        areatext().compare(0, note.size(), note) == 0);
  });
  if (!ours)
    return;
  // The note last: a folder stopped meanwhile is still told as the restore's.
  for (const std::string &n : names)
    if (n != waitingnote)
      platform::removefileat(f, n);
  platform::removefileat(f, waitingnote);
  f = platform::folder{}; // a folder held open cannot go on Windows
  platform::removeat(dest, tmp);
}

// Looks at DEST's top once for the waiting folder: the first of its names
// that is a restore's own is held (and what a stopped restore left in it
// goes); otherwise the first name free is noted for one to be made. A name
// that the discs read name at their top, or that anything else holds, is
// passed by.
void findarea(const platform::folder &dest, tally &t) {
  waitarea &a = t.area;
  if (a.looked)
    return;
  a.looked = true;
  for (int k = 0; k < 10 && !a.dir.held(); ++k) {
    const std::string name = areaname(k), tmp = areatemp(name);
    dropunmade(dest, tmp);
    if (t.tops.count(name) || t.tops.count(tmp))
      continue;
    platform::entryinfo info;
    if (platform::measureat(dest, name, info)) {
      platform::entryinfo tinfo;
      if (a.freename.empty() && platform::measureat(dest, tmp, tinfo))
        a.freename = name;
      continue;
    }
    if (!ownarea(dest, name, a.dir)) {
      a.dir = platform::folder{};
      continue;
    }
    a.name = name;
    // Inside it everything is the restore's own: a temporary that a stopped
    // restore left there (".KEY.part01.discmix-restore", ".KEY.txt.part") goes.
    eachname(a.dir, [&](const std::string &n) {
      platform::entryinfo ni;
      if (n[0] == '.' && !platform::measureat(a.dir, n, ni) && ni.type == platform::entryinfo::file)
        platform::removefileat(a.dir, n);
    });
  }
}

// Holds the waiting folder, making it when there is none: whole under its
// temporary name first (the folder and its note, flushed), then renamed
// into place, so that a folder of that name without its note is never one
// of a restore's.
std::error_code makearea(const platform::folder &dest, tally &t) {
  findarea(dest, t);
  waitarea &a = t.area;
  if (a.dir.held())
    return {};
  if (a.freename.empty())
    return std::make_error_code(std::errc::file_exists);
  const std::string name = a.freename, tmp = areatemp(name);
  std::error_code ec;
  {
    platform::folder f;
    bool created = false;
    if ((ec = platform::holdorcreate(dest, tmp, f, created)))
      return ec;
    if (!created)
      return std::make_error_code(std::errc::file_exists);
    platform::openfile note;
    const std::string text = areatext();
    if (!(ec = platform::createnew(f, waitingnote, note)) &&
        !(ec = platform::writeall(note, text.data(), text.size())) &&
        !(ec = platform::flushfile(note)))
      ec = platform::closefile(note);
    platform::closefile(note);
  }
  if (!ec)
    ec = platform::renamefolder(dest, tmp, name);
  if (!ec && !ownarea(dest, name, a.dir))
    ec = std::make_error_code(std::errc::file_exists);
  if (ec) {
    a.dir = platform::folder{};
    dropunmade(dest, tmp);
    a.freename.clear();
    return ec;
  }
  a.name = name;
  return {};
}

// The path of the waiting folder, for messages.
std::string areapath(const platform::folder &dest, const tally &t) {
  return t.area.dir.held() ? t.area.dir.path
                           : dest.path + platform::sep +
                                 (t.area.freename.empty() ? areaname(0) : t.area.freename);
}

// The note of a file cut into parts in the waiting folder: what it is for,
// in words, then its description as its discs give it (read back by a later run).
std::string notetext(const manifest::spanned &s, const std::set<int> &need) {
  std::string discs;
  for (int n : need)
    discs += (discs.empty() ? "disc " : ", disc ") + std::to_string(n);
  return "discmix --restore-to keeps here the parts read so far of " + s.rel + ".\nIt waits for " +
         (discs.empty() ? std::string("no disc") : discs) +
         ": a restore into this folder with that disc joins the parts into the file,\n"
         "checks it against its digest and removes them.\n\n" +
         manifest::spanlines(s);
}

// Whether the waiting folder describes the file `s` (whose key is `key`):
// its note there, read back, gives its description. A note of that name
// that does not (cut short, changed) is the restore's own and goes, with
// the parts it named.
bool keptentry(tally &t, const manifest::spanned &s, const std::string &key) {
  if (!t.area.dir.held())
    return false;
  const std::string note = key + ".txt";
  platform::entryinfo info;
  if (platform::measureat(t.area.dir, note, info))
    return false;
  int bad = 0;
  const std::vector<manifest::spanned> there =
      manifest::parsespans(readnote(t.area.dir, note), bad);
  if (there.size() == 1 && manifest::spanlines(there[0]) == manifest::spanlines(s))
    return true;
  for (std::size_t k = 1; k <= s.parts.size(); ++k)
    platform::removefileat(t.area.dir, keptname(key, k, s.parts.size()));
  platform::removefileat(t.area.dir, note);
  return false;
}

// Removes what the waiting folder keeps of the file `s`: its parts, then its note.
void dropkept(tally &t, const manifest::spanned &s, const std::string &key, std::ostream &err) {
  for (std::size_t k = 1; k <= s.parts.size(); ++k) {
    const std::string n = keptname(key, k, s.parts.size());
    if (std::error_code ec = platform::removefileat(t.area.dir, n))
      if (ec != std::errc::no_such_file_or_directory)
        err << "Not removed: " << shown(t.area.dir.path + platform::sep + n)
            << " (a part of a file restored whole): " << ec.message() << std::endl;
  }
  platform::removefileat(t.area.dir, key + ".txt");
}

// Where the parts of one file are to be had in this run.
struct partsource {
  discheld *disc = nullptr; // a disc of this run that holds it (null: none)
  std::string hex;          // its digest in that disc's digest list
  bool kept = false;        // its copy in the waiting folder
};

// Joins, or keeps for a later run, the file cut into parts `s` with the
// parts that the discs `held` and the waiting folder hold.
void settle(const manifest::spanned &s, std::vector<discheld *> held, const platform::folder &dest,
            tally &t, std::ostream &out, std::ostream &err) {
  const std::string top = dest.path.back() == platform::sep ? dest.path : dest.path + platform::sep;
  const std::string place = shownbelow(top, s.rel);
  const std::string key = spankey(s);
  auto fail = [&](const std::string &why) {
    ++t.failed;
    t.waiting.erase(key);
    // Each disc of its parts read in this run is not restored whole.
    for (const manifest::partref &p : s.parts)
      if (t.read.count(p.disc))
        ++t.discfailed[p.disc];
    err << "Not restored: " << shown(place) << " (a file cut into " << s.parts.size()
        << " parts): " << shown(why) << std::endl;
  };
  std::vector<std::string> names;
  std::string name, sysdir, dirrel;
  if (!splitrel(s.rel, names, name, sysdir, dirrel)) {
    fail("its path could lead out of the folder");
    return;
  }
  platform::folder to;
  std::error_code why;
  if (holdchain(dest, names, true, to, why) != names.size()) {
    fail("a folder of its place could not be made: " + why.message());
    return;
  }
  findarea(dest, t);
  const bool haskept = keptentry(t, s, key);
  // The whole file there already: done, and its kept parts go.
  std::string problem;
  if (standing(to, name, s.hex, problem)) {
    if (!problem.empty()) {
      fail(problem);
      return;
    }
    ++t.there;
    t.waiting.erase(key);
    if (haskept)
      dropkept(t, s, key, err);
    return;
  }
  // Each part: on a disc of this run, or kept by an earlier one.
  std::vector<partsource> src(s.parts.size());
  std::set<int> need;
  for (std::size_t k = 0; k < s.parts.size(); ++k) {
    const manifest::partref &p = s.parts[k];
    platform::entryinfo info;
    if (haskept && !platform::measureat(t.area.dir, keptname(key, k + 1, s.parts.size()), info) &&
        info.type == platform::entryinfo::file && info.size == p.length) {
      src[k].kept = true;
      continue;
    }
    for (discheld *h : held)
      if (h->d.disc == p.disc)
        for (const manifest::line &l : h->d.files)
          if (l.rel == p.rel) {
            src[k].disc = h;
            src[k].hex = l.hex;
          }
    if (!src[k].disc) {
      bool readone = false;
      for (discheld *h : held)
        readone = readone || h->d.disc == p.disc;
      if (readone) {
        fail("part " + std::to_string(k + 1) + " (" + p.rel +
             ") is not in the digest list of disc " + std::to_string(p.disc));
        return;
      }
      need.insert(p.disc);
    }
  }
  // The folder on its disc of each part read from one, held.
  std::vector<platform::folder> folders(s.parts.size());
  std::vector<std::string> pnames(s.parts.size());
  for (std::size_t k = 0; k < s.parts.size(); ++k) {
    if (!src[k].disc)
      continue;
    std::vector<std::string> pn;
    std::string psys, pdir;
    if (!splitrel(s.parts[k].rel, pn, pnames[k], psys, pdir)) {
      fail("the path of its part " + std::to_string(k + 1) + " could lead out of the disc");
      return;
    }
    if (std::error_code ec = platform::holdbelow(src[k].disc->dir, psys, folders[k])) {
      fail("its part " + std::to_string(k + 1) + " on disc " + std::to_string(s.parts[k].disc) +
           ": " + ec.message());
      return;
    }
  }
  const std::string keptpath = areapath(dest, t);
  if (need.empty()) {
    // Every part to hand: joined through a temporary, checked as a whole.
    std::vector<piece> pieces;
    for (std::size_t k = 0; k < s.parts.size(); ++k) {
      piece pc;
      pc.length = s.parts[k].length;
      pc.dir = src[k].kept ? &t.area.dir : &folders[k];
      pc.name = src[k].kept ? keptname(key, k + 1, s.parts.size()) : pnames[k];
      pieces.push_back(pc);
    }
    const made m = writechecked(pieces, to, dirrel, name, s.hex, t, why, out);
    if (m == made::differs) {
      // Each part read from a disc has its own digest there: the one that
      // differs is named with its disc. A part kept by an earlier run was
      // checked when it was kept; should it have changed since, only a
      // restore without it can mend the file.
      std::string bad;
      for (std::size_t k = 0; k < s.parts.size(); ++k) {
        if (!src[k].disc)
          continue;
        platform::digest d;
        std::int64_t bytes = 0;
        if (manifest::hashfile(folders[k], pnames[k], d, bytes) || manifest::hex(d) != src[k].hex ||
            bytes != s.parts[k].length)
          bad += (bad.empty() ? "its part " : ", its part ") + std::to_string(k + 1) + " on disc " +
                 std::to_string(s.parts[k].disc) + " (" + s.parts[k].rel + ")";
      }
      const bool anykept =
          std::any_of(src.begin(), src.end(), [](const partsource &p) { return p.kept; });
      if (!bad.empty())
        fail(bad + " does not match its digest in the manifest");
      else
        fail("its parts joined do not match the digest of the whole file" +
             (anykept ? "; if its parts kept in " + keptpath +
                            " were changed, remove them and restore with the discs of all its parts"
                      : std::string()));
      return;
    }
    if (m == made::failed) {
      fail(why.message());
      return;
    }
    ++(m == made::there ? t.there : t.restored);
    t.waiting.erase(key);
    if (haskept)
      dropkept(t, s, key, err);
    return;
  }
  // Parts still on discs not read: those of this run's discs are kept in
  // the waiting folder, checked against their digests, for a later run (or
  // a later disc of this one) to join.
  if (std::error_code ec = makearea(dest, t)) {
    fail("its parts could not be kept in " + keptpath + ": " + ec.message());
    return;
  }
  const manifest::ownmanifest mine = [](const std::string &) { return true; };
  if (std::error_code ec = manifest::writeat(t.area.dir, key + ".txt", notetext(s, need), mine)) {
    fail("its parts could not be kept in " + t.area.dir.path + ": " + ec.message());
    return;
  }
  int held_ = 0;
  for (std::size_t k = 0; k < s.parts.size(); ++k) {
    if (src[k].kept) {
      ++held_;
      continue;
    }
    if (!src[k].disc)
      continue;
    std::error_code ec;
    const made m =
        writechecked({piece{&folders[k], pnames[k], s.parts[k].length}}, t.area.dir, t.area.name,
                     keptname(key, k + 1, s.parts.size()), src[k].hex, t, ec, out);
    if (m == made::differs) {
      fail("its part " + std::to_string(k + 1) + " on disc " + std::to_string(s.parts[k].disc) +
           " (" + s.parts[k].rel + ") does not match its digest in the manifest");
      return;
    }
    if (m == made::failed) {
      fail("its part " + std::to_string(k + 1) + " could not be kept in " + t.area.dir.path + ": " +
           ec.message());
      return;
    }
    ++held_;
  }
  waiter &w = t.waiting[key];
  w.place = place;
  w.need = need;
  w.kept = t.area.dir.path;
  w.parts = static_cast<int>(s.parts.size());
  w.held = held_;
  w.bytes = s.bytes;
}

// Settles every file cut into parts that the discs `held` describe, each once.
void settleall(const std::vector<discheld *> &held, const platform::folder &dest, tally &t,
               std::ostream &out, std::ostream &err) {
  std::set<std::string> done;
  for (discheld *h : held)
    for (const manifest::spanned &s : h->d.spans)
      if (done.insert(spankey(s)).second)
        settle(s, held, dest, t, out, err);
}

// Reads the manifest of the disc `given`; says on `err` why not.
bool readone(const std::string &given, discheld &h, std::ostream &err) {
  h.given = given;
  std::error_code ec = platform::holdfolder(given, h.dir, false);
  if (ec) {
    err << "Cannot read the disc " << shown(given) << ": "
        << (ec == std::errc::no_such_file_or_directory ? std::string("it does not exist")
                                                       : ec.message())
        << std::endl;
    return false;
  }
  if ((ec = manifest::readdisc(h.dir, h.d))) {
    err << "Cannot read the disc " << shown(given) << ": " << manifest::readdiscwhy(ec)
        << std::endl;
    return false;
  }
  return true;
}

// Whether the disc `h` belongs to the set of the discs read before; says
// on `err` why not, and makes its set the run's when it is the first.
bool ofthisset(const discheld &h, tally &t, std::ostream &err) {
  const manifest::discread &d = h.d;
  // Without its description a disc tells neither its set nor its count: it
  // could be of any set, and is not mixed into this one.
  if (!d.hasinfo) {
    ++t.refused;
    err << "Not restored: " << shown(h.given) << ": its description " << manifest::infoname(d.disc)
        << " is missing or cannot be read, so its set cannot be told (--check names what it lacks)"
        << std::endl;
    return false;
  }
  if (!t.known) {
    t.known = true;
    t.discs = d.info.discs;
    t.plan = d.info.plan;
    t.set = d.info.set;
    t.setfiles = d.info.setfiles;
    t.setbytes = d.info.setbytes;
    return true;
  }
  // One set at a time: a disc of another would fill the place of this set's
  // own disc of its number. Discs that tell their set are told apart by it;
  // others by their count of discs and their plan.
  const bool both = !d.info.set.empty() && !t.set.empty();
  if (d.info.discs == t.discs && (both ? d.info.set == t.set : d.info.plan == t.plan)) {
    if (d.info.setfiles != t.setfiles || d.info.setbytes != t.setbytes)
      t.setfiles = t.setbytes = -1;
    return true;
  }
  ++t.refused;
  err << "Not restored: " << shown(h.given) << " holds disc " << d.disc << " of " << d.info.discs
      << ", of another set than the discs read before (" << t.discs << " discs"
      << (both ? ", set " + t.set : std::string()) << ")" << std::endl;
  return false;
}

// Adds the paths the disc `d` names to those no temporary takes.
void listall(const manifest::discread &d, tally &t) {
  auto named = [&t](const std::string &rel) {
    t.listed.insert(rel);
    t.tops.insert(rel.substr(0, rel.find('/')));
  };
  for (const manifest::line &l : d.files)
    named(l.rel);
  if (d.info.files >= 0 && d.info.bytes >= 0)
    t.counts[d.disc] = {d.info.files, d.info.bytes};
  for (const manifest::spanned &s : d.spans) {
    named(s.rel);
    for (const manifest::partref &p : s.parts)
      t.parts.insert({p.disc, p.rel});
  }
}

// Whether DEST at `path` is, or would be made, inside one of the discs
// `discs` (or is one): its nearest folder that stands, as the system names
// it, below or at a disc's own path, or that disc itself.
bool insideadisc(const std::string &path, const std::vector<const platform::folder *> &discs,
                 std::string &which) {
  platform::folder f;
  for (std::string p = path; platform::holdfolder(p, f, false);) {
    // One level up, by the text given: the system resolves the rest.
    const std::size_t cut = p.find_last_of(std::string("/") + platform::sep);
    const std::string up = cut == std::string::npos        ? std::string(".")
                           : cut == 0 || p[cut - 1] == ':' ? p.substr(0, cut + 1)
                                                           : p.substr(0, cut);
    if (up == p)
      return false;
    p = up;
  }
  platform::identity mine;
  const bool known = !platform::identify(f, mine);
  for (const platform::folder *d : discs) {
    std::string top = d->path;
    while (top.size() > 1 && top.back() == platform::sep)
      top.pop_back();
    platform::identity theirs;
    const bool below = f.path.size() >= top.size() &&
                       platform::samepath(f.path.substr(0, top.size()), top) &&
                       (f.path.size() == top.size() || f.path[top.size()] == platform::sep ||
                        top.back() == platform::sep);
    if (below || (known && !platform::identify(*d, theirs) && theirs == mine)) {
      which = d->path;
      return true;
    }
  }
  return false;
}

// Refuses a DEST inside a disc being read: nothing is ever written into a disc.
bool destindisc(const std::string &dest, const std::vector<const platform::folder *> &discs,
                std::ostream &err) {
  std::string which;
  if (!insideadisc(dest, discs, which))
    return false;
  err << "Cannot restore into " << shown(dest) << ": it is inside the disc " << shown(which)
      << ", and nothing is ever written into a disc; nothing was restored" << std::endl;
  return true;
}

// The discs of the set that an earlier restore into DEST recorded as restored.
std::set<int> recorded(const platform::folder &dest, tally &t) {
  std::set<int> out;
  // A restore stopped while it took its waiting folder apart, the set whole.
  for (int k = 0; k < 10; ++k) {
    platform::entryinfo info;
    if (!platform::measureat(dest, areaspent(areaname(k), setkey(t)), info)) {
      for (int n = 1; n <= t.discs; ++n)
        out.insert(n);
      return out;
    }
  }
  if (!t.area.dir.held())
    return out;
  const std::string text = readnote(t.area.dir, setkey(t) + ".discs");
  const std::size_t at = text.find("\nrestored:");
  if (at == std::string::npos)
    return out;
  std::istringstream in(text.substr(at + 11, text.find('\n', at + 1) - at - 11));
  for (int n; in >> n;)
    if (n >= 1 && n <= t.discs)
      out.insert(n);
  // "disc N: files F, bytes B": what each of them held, for the summary's
  // count of what waits (a record of an older build has none).
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream one(line);
    std::string word, filesword, bytesword;
    int n = 0;
    std::int64_t files = -1, bytes = -1;
    char colon = 0, comma = 0;
    if (one >> word >> n >> colon >> filesword >> files >> comma >> bytesword >> bytes &&
        word == "disc" && colon == ':' && filesword == "files" && comma == ',' &&
        bytesword == "bytes" && (one >> std::ws).eof() && out.count(n) && files >= 0 && bytes >= 0)
      t.counts.emplace(n, std::make_pair(files, bytes));
  }
  return out;
}

// The record of the discs of the set restored into DEST so far.
std::string recordtext(const tally &t, const std::set<int> &done) {
  std::string list;
  std::string held;
  for (int n : done) {
    list += " " + std::to_string(n);
    if (const auto c = t.counts.find(n); c != t.counts.end())
      held += "disc " + std::to_string(n) + ": files " + std::to_string(c->second.first) +
              ", bytes " + std::to_string(c->second.second) + "\n";
  }
  return "discmix --restore-to: the discs of a set restored into this folder so far\n" +
         (t.set.empty() ? std::string() : "set: " + t.set + "\n") +
         "discs: " + std::to_string(t.discs) + "\nrestored:" + list + "\n" + held;
}

// Holds DEST, making it when missing, and locks it for this run.
int holddest(const std::string &path, platform::folder &dest, platform::folderlock &lock,
             std::ostream &err) {
  if (std::error_code ec = platform::holdfolder(path, dest, true)) {
    err << "Cannot make the folder " << shown(path) << ": " << ec.message()
        << "; nothing was restored" << std::endl;
    return 1;
  }
  // Two restores into one folder would take each other's files for
  // failures, and each other's temporaries for what a stopped one left.
  if (std::error_code ec = platform::lockfolder(dest, lock)) {
    err << "Cannot restore into " << shown(dest.path) << ": "
        << (ec == discmixerr::log_locked ? std::string("another discmix is working on it")
                                         : ec.message())
        << "; nothing was restored" << std::endl;
    return 1;
  }
  return 0;
}

// Ends a restore into `dest`: records the discs of the set restored so far
// in the waiting folder (or removes the record once the set is whole),
// removes the waiting folder once it holds nothing but its note, and writes
// the summary. Returns the exit status.
int finish(const platform::folder &dest, tally &t, std::ostream &out, std::ostream &err) {
  // The discs of the set restored: those of this run none of whose files
  // failed, and those an earlier run recorded.
  std::set<int> before, done;
  bool complete = t.discs > 0 && t.waiting.empty();
  if (t.known && t.discs > 0) {
    findarea(dest, t);
    before = recorded(dest, t);
    done = before;
    for (int n : t.read)
      if (t.discfailed[n] == 0)
        done.insert(n);
    for (int k = 1; k <= t.discs; ++k)
      complete = complete && done.count(k);
    const std::string record = setkey(t) + ".discs";
    // A run that found everything there already and no record of the set
    // leaves no record either: nothing of its own stays in DEST.
    const bool progress = t.restored > 0 || !t.waiting.empty() || !before.empty();
    if (!complete && progress && !done.empty() && done != before) {
      const manifest::ownmanifest mine = [](const std::string &) { return true; };
      std::error_code ec = makearea(dest, t);
      if (!ec)
        ec = manifest::writeat(t.area.dir, record, recordtext(t, done), mine);
      if (ec)
        err << "Not recorded: the discs restored so far, in " << shown(areapath(dest, t)) << ": "
            << ec.message() << " (a later restore reads them again)" << std::endl;
    }
  }
  if (t.area.dir.held()) {
    // A waiting folder that holds nothing a later run needs goes: renamed
    // to its temporary name first, so that a run stopped while it is taken
    // apart never leaves half a record (a later run would take the discs
    // it names for not restored), then emptied and removed.
    const std::string record = setkey(t) + ".discs";
    bool spent = true;
    eachname(t.area.dir, [&](const std::string &n) {
      spent = spent && (n == waitingnote || (complete && n == record));
    });
    if (spent) {
      const std::string name = t.area.name,
                        tmp = complete ? areaspent(name, setkey(t)) : areatemp(name);
      t.area.dir = platform::folder{}; // a folder held open cannot be renamed on Windows
      std::error_code ec = platform::renamefolder(dest, name, tmp);
      if (!ec) {
        dropunmade(dest, tmp);
        platform::entryinfo info;
        if (!platform::measureat(dest, tmp, info))
          ec = std::make_error_code(std::errc::directory_not_empty);
      }
      if (ec)
        err << "Not removed: " << shown(dest.path + platform::sep + name)
            << " (the restore's waiting folder, which holds nothing needed now): " << ec.message()
            << std::endl;
    } else if (complete) {
      platform::removefileat(t.area.dir, record);
    }
  }
  // What a stopped restore left of the waiting folder of a set whole goes,
  // now that this run has told the set whole from it.
  if (complete)
    for (int k = 0; k < 10; ++k)
      dropunmade(dest, areaspent(areaname(k), setkey(t)));
  out << "Restored into " << shown(dest.path) << ": " << t.restored
      << " files; there already: " << t.there << "; waiting for a disc: " << t.waiting.size()
      << "; failed: " << t.failed;
  if (t.refused > 0)
    out << "; discs refused: " << t.refused;
  out << std::endl;
  for (const auto &w : t.waiting) {
    std::string which;
    for (int n : w.second.need)
      which += (which.empty() ? "disc " : ", disc ") + std::to_string(n);
    out << "Waiting for " << which << ": " << shown(w.second.place) << " (" << w.second.held
        << " of " << w.second.parts << " parts kept in " << shown(w.second.kept) << ")"
        << std::endl;
  }
  if (!before.empty()) {
    std::string list;
    for (int n : before)
      list += (list.empty() ? "" : ", ") + std::to_string(n);
    out << "Restored by an earlier run: disc" << (before.size() == 1 ? " " : "s ") << list << " of "
        << t.discs << std::endl;
  }
  // The discs of the set neither read in this run nor restored before.
  std::set<int> missing;
  for (int k = 1; k <= t.discs; ++k)
    if (!done.count(k) && !t.read.count(k))
      missing.insert(k);
  // What waits for them: the set's files less those of every other disc,
  // when the descriptions tell them all (a set of an older build does not).
  bool told = !missing.empty() && t.setfiles >= 0 && t.setbytes >= 0;
  std::int64_t waitfiles = t.setfiles, waitbytes = t.setbytes;
  for (int k = 1; k <= t.discs && told; ++k) {
    if (missing.count(k))
      continue;
    const auto c = t.counts.find(k);
    told = c != t.counts.end();
    if (told) {
      waitfiles -= c->second.first;
      waitbytes -= c->second.second;
    }
  }
  // The files cut into parts whose other parts wait for `discs`.
  auto kept = [&t](const std::set<int> &discs) {
    int files = 0;
    std::int64_t bytes = 0;
    for (const auto &w : t.waiting)
      for (int k : discs)
        if (w.second.need.count(k)) {
          ++files;
          bytes += w.second.bytes;
          break;
        }
    if (files == 0)
      return std::string();
    return ", and " + std::to_string(files) + (files == 1 ? " file" : " files") +
           " cut into parts (" + std::to_string(bytes) + " bytes) whose other parts are kept";
  };
  if (told) {
    std::string list;
    for (int k : missing)
      list += (list.empty() ? "" : ", ") + std::to_string(k);
    // A disc whose files failed to be made holds fewer than its plan: what
    // waits is never counted below nothing.
    waitfiles = std::max<std::int64_t>(waitfiles, 0);
    waitbytes = std::max<std::int64_t>(waitbytes, 0);
    out << (missing.size() == 1 ? "Disc " : "Discs ") << list << " of " << t.discs
        << " not given: " << waitfiles << (waitfiles == 1 ? " file, " : " files, ") << waitbytes
        << (waitbytes == 1 ? " byte" : " bytes") << " wait for "
        << (missing.size() == 1 ? "it" : "them") << kept(missing) << std::endl;
  } else {
    // Each disc: its files, and those cut into parts whose other parts wait for it.
    for (int k : missing)
      out << "Disc " << k << " of " << t.discs << " not given: its files wait for it" << kept({k})
          << std::endl;
  }
  if (t.failed > 0 || t.refused > 0)
    return 2;
  if (t.unreadable > 0)
    return 1;
  if (!complete) {
    out << "Not every file of the set is restored yet: a restore into " << shown(dest.path)
        << " with the discs not given adds them" << std::endl;
    return 3;
  }
  return 0;
}

} // namespace

int restore(const restorerequest &rq, std::istream &in, std::ostream &out, std::ostream &err) {
  tally t;
  platform::folder dest;
  platform::folderlock lock;
  // The discs are read before DEST is made: a run with no disc to read
  // leaves no folder behind.
  std::vector<std::unique_ptr<discheld>> discs;
  if (rq.from.empty()) {
    for (const std::string &given : rq.discs) {
      auto h = std::make_unique<discheld>();
      if (!readone(given, *h, err)) {
        ++t.unreadable;
        continue;
      }
      if (!ofthisset(*h, t, err))
        continue;
      bool again = false;
      for (const auto &o : discs)
        again = again || o->d.disc == h->d.disc;
      if (again) {
        out << shown(given) << " holds disc " << h->d.disc << ", which is read already"
            << std::endl;
        continue;
      }
      t.read.insert(h->d.disc);
      listall(h->d, t);
      discs.push_back(std::move(h));
    }
    if (discs.empty()) {
      err << "No disc could be read; nothing was restored" << std::endl;
      return 1;
    }
    std::vector<const platform::folder *> dirs;
    for (const auto &h : discs)
      dirs.push_back(&h->dir);
    if (destindisc(rq.dest, dirs, err))
      return 1;
    if (int status = holddest(rq.dest, dest, lock, err))
      return status;
    std::vector<discheld *> held;
    for (auto &h : discs) {
      restoredisc(*h, dest, t, out, err);
      held.push_back(h.get());
    }
    settleall(held, dest, t, out, err);
  } else {
    // One drive: the disc in it first, then each disc that a waiting part
    // needs, then each disc of the set not read yet, asked for until the
    // set is read or the user stops.
    platform::folder drive;
    if (std::error_code ec = platform::holdfolder(rq.from, drive, false)) {
      err << "Cannot read the drive " << shown(rq.from) << ": "
          << (ec == std::errc::no_such_file_or_directory ? std::string("it does not exist")
                                                         : ec.message())
          << "; nothing was restored" << std::endl;
      return 1;
    }
    if (destindisc(rq.dest, {&drive}, err))
      return 1;
    bool stop = false; // DEST could not be made: nothing more is read
    auto one = [&] {
      discheld h;
      // A drive asked for its next disc may be empty for a moment: said, and asked again.
      if (!readone(rq.from, h, err) || !ofthisset(h, t, err))
        return;
      if (t.read.count(h.d.disc)) {
        out << shown(rq.from) << " holds disc " << h.d.disc << ", which is read already"
            << std::endl;
        return;
      }
      if (!dest.held() && holddest(rq.dest, dest, lock, err)) {
        stop = true;
        return;
      }
      t.read.insert(h.d.disc);
      listall(h.d, t);
      restoredisc(h, dest, t, out, err);
      settleall({&h}, dest, t, out, err);
    };
    one();
    while (!stop) {
      int next = 0;
      for (const auto &w : t.waiting)
        for (int n : w.second.need)
          if (next == 0 && !t.read.count(n))
            next = n;
      for (int k = 1; k <= t.discs && next == 0; ++k)
        if (!t.read.count(k))
          next = k;
      if (next == 0 && t.discs > 0)
        break;
      // A drive letter needs no mounting: Windows asks to insert the disc.
      const bool windows = platform::sep == '\\';
      out << (windows ? "Insert disc " : "Put disc ")
          << (next > 0 ? std::to_string(next) : std::string("1"))
          << (t.discs > 0 ? " of " + std::to_string(t.discs) : std::string()) << " into "
          << shown(rq.from)
          << (windows ? " and press Enter (q and Enter: stop): "
                      : " and press Enter when it is mounted (q and Enter: stop): ")
          << std::flush;
      std::string answer;
      if (!std::getline(in, answer) || answer == "q" || answer == "Q") {
        out << std::endl;
        break;
      }
      one();
    }
    if (stop)
      return 1;
    if (!dest.held()) {
      err << "No disc was read from " << shown(rq.from) << "; nothing was restored" << std::endl;
      return 1;
    }
  }
  return finish(dest, t, out, err);
}
