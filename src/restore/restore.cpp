#include "restore/restore.h"

#include "common/common.h"
#include "manifest/manifest.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "relocation/held.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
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
};

// What a restore has done so far.
struct tally {
  int restored = 0, there = 0, failed = 0, unreadable = 0;
  std::set<int> read; // the discs read
  int discs = 0;      // of how many, as their descriptions say (0: not known)
  std::string plan;   // the plan of the set, as the first description read says
  std::string set;    // the set's identity, as the first description read says (empty: not told)
  bool known = false; // a description was read: the set is known
  // Every path the discs read name (their files and parts): a temporary
  // never takes one of these names, so that a real file of any name is
  // restored, and nothing of them is ever taken for a temporary.
  std::unordered_set<std::string> listed;
  std::map<std::string, waiter> waiting; // by the whole file's path and digest
};

// The text that tells a waiting folder as a restore's own: its note's first line.
const char *const waitingmark = "discmix --restore-to keeps here the parts read so far of ";

// The folder beside a file's place that keeps its parts between runs.
std::string waitingname(const std::string &name) {
  return name + ".discmix-waiting";
}

// The name of the waiting folder's note.
const char *const waitingnote = "about.txt";

// The name of part `k` (from 1) of `parts` in a waiting folder: part01, ...
std::string keptname(std::size_t k, std::size_t parts) {
  std::string n = std::to_string(k);
  const std::size_t width = std::max<std::size_t>(2, std::to_string(parts).size());
  return "part" + std::string(width > n.size() ? width - n.size() : 0, '0') + n;
}

// The digest's first 16 hex digits of `text`, for a name too long to carry another.
std::string shortdigest(const std::string &text) {
  platform::hashing h;
  platform::digest d{};
  if (platform::hashstart(h) || platform::hashadd(h, text.data(), text.size()) ||
      platform::hashend(h, d))
    return "0";
  return manifest::hex(d).substr(0, 16);
}

// The temporary name of a file `name` while it is restored: ".NAME.discmix-restore"
// (a long name's digest instead of it); `attempt` above 0 gives another,
// for when that one is taken.
std::string tempname(const std::string &name, int attempt) {
  const std::string base = name.size() <= 200 ? "." + name + ".discmix-restore"
                                              : ".discmix-restore-" + shortdigest(name);
  return attempt == 0 ? base : base + "-" + std::to_string(attempt + 1);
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

// Creates the temporary of `name` in `to` (whose path below DEST is
// `dirrel`), into `part`. A name a disc names is a file's, and is passed
// by; a file that stands at a name is named and passed by too, never
// removed.
std::error_code maketemp(const platform::folder &to, const std::string &dirrel,
                         const std::string &name, const tally &t, platform::openfile &outf,
                         std::string &part, std::ostream &out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    part = tempname(name, attempt);
    if (part == name || t.listed.count(joined(dirrel, part)))
      continue;
    platform::entryinfo info;
    if (!platform::measureat(to, part, info)) {
      if (attempt == 0 && info.type == platform::entryinfo::file)
        nameleftover(to, part, out);
      continue;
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
  if ((why = maketemp(to, dirrel, name, t, outf, part, out)))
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
  for (const manifest::line &l : d.files) {
    std::vector<std::string> names;
    const std::string place = top + l.rel;
    auto fail = [&](const std::string &why) {
      ++failed;
      err << "Not restored: " << shown(place) << " (from disc " << d.disc << ", " << shown(h.given)
          << "): " << shown(why) << std::endl;
    };
    // A part is never a file of its own: it is joined with the others.
    if (ispart(d, l.rel))
      continue;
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
            !platform::measureat(to, part, info) && info.type == platform::entryinfo::file)
          nameleftover(to, part, out);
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
  h.restored = true;
}

// The note of a waiting folder: what it is for, in words, then the file's
// description as its discs give it (read back by a later run).
std::string notetext(const manifest::spanned &s, const std::set<int> &need) {
  std::string discs;
  for (int n : need)
    discs += (discs.empty() ? "disc " : ", disc ") + std::to_string(n);
  return std::string(waitingmark) + s.rel + ".\nIt waits for " +
         (discs.empty() ? std::string("no disc") : discs) +
         ": a restore into this folder with that disc joins the parts into the file,\n"
         "checks it against its digest and removes this folder.\n\n" +
         manifest::spanlines(s);
}

// Removes the waiting folder `wait` (named `waitname` in `to`): the parts
// it kept and its note, then the folder; says on `err` when it stays.
void dropwaiting(const platform::folder &to, const std::string &waitname, platform::folder &wait,
                 const manifest::spanned &s, std::ostream &err) {
  const std::string path = wait.path;
  for (std::size_t k = 1; k <= s.parts.size(); ++k)
    platform::removefileat(wait, keptname(k, s.parts.size()));
  platform::removefileat(wait, waitingnote);
  // A folder held open cannot go on Windows.
  wait = platform::folder{};
  if (std::error_code ec = platform::removeat(to, waitname))
    if (ec != std::errc::no_such_file_or_directory)
      err << "Not removed: " << shown(path)
          << " (the parts of a file restored whole): " << ec.message() << std::endl;
}

// Whether the held folder `f` holds nothing.
bool emptyfolder(const platform::folder &f) {
  std::error_code ec;
  platform::listing *l = platform::openlisting(f.path.c_str(), ec);
  if (!l)
    return false;
  bool empty = true;
  for (const char *n; empty && (n = platform::nextentry(l)) != nullptr;)
    empty = std::string_view(n) == "." || std::string_view(n) == "..";
  platform::closelisting(l);
  return empty;
}

// Where the parts of one file are to be had in this run.
struct partsource {
  discheld *disc = nullptr; // a disc of this run that holds it (null: none)
  std::string hex;          // its digest in that disc's digest list
  bool kept = false;        // its copy in the waiting folder
};

// Joins, or keeps for a later run, the file cut into parts `s` with the
// parts that the discs `held` and its waiting folder hold.
void settle(const manifest::spanned &s, std::vector<discheld *> held, const platform::folder &dest,
            tally &t, std::ostream &out, std::ostream &err) {
  const std::string top = dest.path.back() == platform::sep ? dest.path : dest.path + platform::sep;
  const std::string place = top + s.rel;
  const std::string key = s.rel + '\n' + s.hex;
  auto fail = [&](const std::string &why) {
    ++t.failed;
    t.waiting.erase(key);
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
  const std::string waitname = waitingname(name);
  const std::string keptpath = to.path + platform::sep + waitname;
  // A waiting folder is the restore's own only with its note (or empty, as
  // a run stopped while making it leaves it); anything else there stays.
  platform::folder wait;
  bool haswait = false;
  {
    platform::entryinfo info;
    if (!platform::measureat(to, waitname, info)) {
      platform::entryinfo ninfo;
      if (info.type != platform::entryinfo::dir || platform::holdbelow(to, waitname, wait)) {
        fail("something that is not its waiting folder stands at " + keptpath);
        return;
      }
      if (platform::measureat(wait, waitingnote, ninfo) && !emptyfolder(wait)) {
        fail(keptpath + " is not a folder of a restore's (it holds no " + waitingnote +
             " of discmix), and stays");
        return;
      }
      if (!platform::measureat(wait, waitingnote, ninfo)) {
        int bad = 0;
        platform::openfile f;
        platform::entryinfo fi;
        std::string text;
        if (!platform::openread(wait, waitingnote, f, fi)) {
          std::vector<char> buf(static_cast<std::size_t>(std::min<std::int64_t>(fi.size, 1 << 20)));
          std::size_t got = 0;
          if (!buf.empty() && !platform::readat(f, 0, buf.data(), buf.size(), got))
            text.assign(buf.data(), got);
        }
        const std::vector<manifest::spanned> there = manifest::parsespans(text, bad);
        if (text.rfind(waitingmark, 0) != 0) {
          fail(keptpath + " is not a folder of a restore's (its " + waitingnote +
               " is none of discmix), and stays");
          return;
        }
        if (there.size() != 1 || there[0].hex != s.hex || there[0].bytes != s.bytes ||
            there[0].parts.size() != s.parts.size()) {
          fail("the parts waiting in " + keptpath +
               " are of another version of the file; remove that folder to restore this one");
          return;
        }
      }
      haswait = true;
    }
  }
  // The whole file there already: done, and its kept parts go.
  std::string problem;
  if (standing(to, name, s.hex, problem)) {
    if (!problem.empty()) {
      fail(problem);
      return;
    }
    ++t.there;
    t.waiting.erase(key);
    if (haswait)
      dropwaiting(to, waitname, wait, s, err);
    return;
  }
  // Each part: on a disc of this run, or kept by an earlier one.
  std::vector<partsource> src(s.parts.size());
  std::set<int> need;
  for (std::size_t k = 0; k < s.parts.size(); ++k) {
    const manifest::partref &p = s.parts[k];
    platform::entryinfo info;
    if (haswait && !platform::measureat(wait, keptname(k + 1, s.parts.size()), info) &&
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
  if (need.empty()) {
    // Every part to hand: joined through a temporary, checked as a whole.
    std::vector<platform::folder> folders(s.parts.size());
    std::vector<piece> pieces;
    for (std::size_t k = 0; k < s.parts.size(); ++k) {
      piece pc;
      pc.length = s.parts[k].length;
      if (src[k].kept) {
        pc.dir = &wait;
        pc.name = keptname(k + 1, s.parts.size());
      } else {
        std::vector<std::string> pn;
        std::string pname, psys, pdir;
        if (!splitrel(s.parts[k].rel, pn, pname, psys, pdir)) {
          fail("the path of its part " + std::to_string(k + 1) + " could lead out of the disc");
          return;
        }
        if (std::error_code ec = platform::holdbelow(src[k].disc->dir, psys, folders[k])) {
          fail("its part " + std::to_string(k + 1) + " on disc " + std::to_string(s.parts[k].disc) +
               ": " + ec.message());
          return;
        }
        pc.dir = &folders[k];
        pc.name = pname;
      }
      pieces.push_back(pc);
    }
    const made m = writechecked(pieces, to, dirrel, name, s.hex, t, why, out);
    if (m == made::differs) {
      // A part kept by an earlier run was checked when it was kept; should
      // it have changed since, only a restore without it can mend the file.
      const bool anykept =
          std::any_of(src.begin(), src.end(), [](const partsource &p) { return p.kept; });
      fail(
          "its parts joined do not match the digest of the whole file" +
          (anykept
               ? "; if the parts kept in " + keptpath +
                     " were changed, remove that folder and restore with the discs of all its parts"
               : std::string()));
      return;
    }
    if (m == made::failed) {
      fail(why.message());
      return;
    }
    ++(m == made::there ? t.there : t.restored);
    t.waiting.erase(key);
    if (haswait)
      dropwaiting(to, waitname, wait, s, err);
    return;
  }
  // Parts still on discs not read: those of this run's discs are kept
  // beside the file's place, checked against their digests, for a later
  // run (or a later disc of this one) to join.
  if (!haswait) {
    bool created = false;
    if (std::error_code ec = platform::holdorcreate(to, waitname, wait, created)) {
      fail("its parts could not be kept in " + keptpath + ": " + ec.message());
      return;
    }
    haswait = true;
  }
  const manifest::ownmanifest mine = [](const std::string &) { return true; };
  if (std::error_code ec = manifest::writeat(wait, waitingnote, notetext(s, need), mine)) {
    fail("its parts could not be kept in " + keptpath + ": " + ec.message());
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
    std::vector<std::string> pn;
    std::string pname, psys, pdir;
    platform::folder pf;
    std::error_code ec;
    if (!splitrel(s.parts[k].rel, pn, pname, psys, pdir)) {
      fail("the path of its part " + std::to_string(k + 1) + " could lead out of the disc");
      return;
    }
    if ((ec = platform::holdbelow(src[k].disc->dir, psys, pf))) {
      fail("its part " + std::to_string(k + 1) + " on disc " + std::to_string(s.parts[k].disc) +
           ": " + ec.message());
      return;
    }
    const std::string kn = keptname(k + 1, s.parts.size());
    const made m = writechecked({piece{&pf, pname, s.parts[k].length}}, wait,
                                joined(dirrel, waitname), kn, src[k].hex, t, ec, out);
    if (m == made::differs) {
      fail("its part " + std::to_string(k + 1) + " on disc " + std::to_string(s.parts[k].disc) +
           " does not match its digest in the manifest");
      return;
    }
    if (m == made::failed) {
      fail("its part " + std::to_string(k + 1) + " could not be kept in " + keptpath + ": " +
           ec.message());
      return;
    }
    ++held_;
  }
  waiter &w = t.waiting[key];
  w.place = place;
  w.need = need;
  w.kept = keptpath;
  w.parts = static_cast<int>(s.parts.size());
  w.held = held_;
}

// Settles every file cut into parts that the discs `held` describe, each once.
void settleall(const std::vector<discheld *> &held, const platform::folder &dest, tally &t,
               std::ostream &out, std::ostream &err) {
  std::set<std::string> done;
  for (discheld *h : held)
    for (const manifest::spanned &s : h->d.spans)
      if (done.insert(s.rel + '\n' + s.hex).second)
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
    ++t.failed;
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
    return true;
  }
  // One set at a time: a disc of another would fill the place of this set's
  // own disc of its number. Discs that tell their set are told apart by it;
  // others by their count of discs and their plan.
  const bool both = !d.info.set.empty() && !t.set.empty();
  if (d.info.discs == t.discs && (both ? d.info.set == t.set : d.info.plan == t.plan))
    return true;
  ++t.failed;
  err << "Not restored: " << shown(h.given) << " holds disc " << d.disc << " of " << d.info.discs
      << ", of another set than the discs read before (" << t.discs << " discs"
      << (both ? ", set " + t.set : std::string()) << ")" << std::endl;
  return false;
}

// Adds the paths the disc `d` names to those no temporary takes.
void listall(const manifest::discread &d, tally &t) {
  for (const manifest::line &l : d.files)
    t.listed.insert(l.rel);
  for (const manifest::spanned &s : d.spans)
    t.listed.insert(s.rel);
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
      out << "Put disc " << (next > 0 ? std::to_string(next) : std::string("1"))
          << (t.discs > 0 ? " of " + std::to_string(t.discs) : std::string()) << " into "
          << shown(rq.from)
          << " and press Enter when it is mounted (q and Enter: stop): " << std::flush;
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
  out << "Restored into " << shown(dest.path) << ": " << t.restored
      << " files; there already: " << t.there << "; waiting for a disc: " << t.waiting.size()
      << "; failed: " << t.failed << std::endl;
  for (const auto &w : t.waiting) {
    std::string which;
    for (int n : w.second.need)
      which += (which.empty() ? "disc " : ", disc ") + std::to_string(n);
    out << "Waiting for " << which << ": " << shown(w.second.place) << " (" << w.second.held
        << " of " << w.second.parts << " parts kept in " << shown(w.second.kept) << ")"
        << std::endl;
  }
  if (t.discs > 0) {
    std::string missing;
    for (int k = 1; k <= t.discs; ++k)
      if (!t.read.count(k))
        missing += (missing.empty() ? "" : ", ") + std::to_string(k);
    if (!missing.empty())
      out << "discs not read in this run: " << missing << " of " << t.discs
          << " (a run with them adds their files)" << std::endl;
  }
  if (t.failed > 0)
    return 2;
  return t.unreadable > 0 ? 1 : 0;
}
