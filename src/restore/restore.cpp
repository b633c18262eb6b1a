#include "restore/restore.h"

#include "common/common.h"
#include "manifest/manifest.h"
#include "platform/platform.h"
#include "relocation/move.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// What a restore has done so far.
struct tally {
  int restored = 0, there = 0, failed = 0, unreadable = 0;
  std::set<int> read; // the discs read
  int discs = 0;      // of how many, as their descriptions say (0: not known)
  std::string plan;   // the plan of the set, as the first description read says
  bool known = false; // a description was read: the set is known
};

// The name of the temporary of a file being restored; `attempt` above 0
// gives another, for when that one is taken.
std::string partname(int attempt) {
  return ".discmix-restore" + (attempt > 0 ? "-" + std::to_string(attempt) : std::string()) +
         ".part";
}

// Copies `name` of `from` to `name` in `to` through a temporary, the
// digest computed from the bytes written; the copy is renamed into place
// only with the digest `hex`.
std::error_code copychecked(const platform::folder &from, const std::string &name,
                            const platform::folder &to, const std::string &hex) {
  platform::openfile in, outf;
  platform::entryinfo info;
  if (std::error_code ec = platform::openread(from, name, in, info))
    return ec;
  // A name that some file has already (one a killed restore left, say) is
  // never taken over: the next one is tried.
  std::string part;
  std::error_code made = std::make_error_code(std::errc::file_exists);
  for (int attempt = 0; attempt < 100 && made == std::errc::file_exists; ++attempt)
    made = platform::createnew(to, part = partname(attempt), outf);
  if (made)
    return made;
  auto fail = [&](std::error_code ec) {
    platform::closefile(outf);
    platform::removefileat(to, part);
    return ec;
  };
  // The disc's file's permissions, never more, before any byte is written.
  if (std::error_code ec = platform::samemode(in, outf))
    return fail(ec);
  platform::hashing h;
  if (std::error_code ec = platform::hashstart(h))
    return fail(ec);
  std::vector<char> buf(piecesize(info.size, std::size_t{1} << 20));
  for (std::int64_t at = 0;;) {
    std::size_t got = 0;
    if (std::error_code ec = platform::readat(in, at, buf.data(), buf.size(), got))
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
  platform::digest d;
  if (std::error_code ec = platform::hashend(h, d))
    return fail(ec);
  if (manifest::hex(d) != hex)
    return fail(std::make_error_code(std::errc::illegal_byte_sequence));
  if (std::error_code ec = platform::settime(outf, info.mtime))
    return fail(ec);
  if (std::error_code ec = platform::flushfile(outf))
    return fail(ec);
  if (std::error_code ec = platform::closefile(outf))
    return fail(ec);
  if (std::error_code ec = platform::renamenew(to, part, name)) {
    platform::removefileat(to, part);
    return ec;
  }
  return {};
}

// Restores the disc `given` into `dest`; `d` is its manifest as read.
void restoredisc(const std::string &given, const platform::folder &disc,
                 const manifest::discread &d, const platform::folder &dest, tally &t,
                 std::ostream &out, std::ostream &err) {
  const std::string top = dest.path.back() == platform::sep ? dest.path : dest.path + platform::sep;
  int restored = 0, there = 0, failed = 0;
  for (const manifest::line &l : d.files) {
    std::vector<std::string> names;
    const std::string place = top + l.rel;
    auto fail = [&](const std::string &why) {
      ++failed;
      err << "Not restored: " << shown(place) << " (from disc " << d.disc << ", " << shown(given)
          << "): " << shown(why) << std::endl;
    };
    if (!manifest::pathnames(l.rel, names)) {
      fail("its path could lead out of the folder");
      continue;
    }
    const std::string name = names.back();
    names.pop_back();
    std::string dir;
    for (const std::string &n : names)
      dir += (dir.empty() ? "" : std::string(1, platform::sep)) + n;
    platform::folder src, to;
    if (std::error_code ec = platform::holdbelow(disc, dir, src)) {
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
    platform::entryinfo info;
    if (!platform::measureat(to, name, info)) {
      platform::digest got;
      std::int64_t bytes = 0;
      if (info.type != platform::entryinfo::file) {
        fail("something that is no file stands there");
      } else if (std::error_code ec = manifest::hashfile(to, name, got, bytes)) {
        fail(ec.message());
      } else if (manifest::hex(got) != l.hex) {
        fail("another file stands there, and stays");
      } else {
        ++there;
      }
      continue;
    }
    std::error_code ec = copychecked(src, name, to, l.hex);
    if (ec == std::errc::illegal_byte_sequence) {
      fail("its bytes on the disc do not match its digest in the manifest");
    } else if (ec) {
      fail(ec.message());
    } else {
      ++restored;
    }
  }
  for (const std::string &bad : d.badlines) {
    ++failed;
    err << "Not restored: a line of the manifest of " << shown(given) << " is none: " << shown(bad)
        << std::endl;
  }
  out << "Disc " << d.disc << (t.discs > 0 ? " of " + std::to_string(t.discs) : std::string())
      << " (" << shown(given) << "): " << restored << " restored, " << there << " there already, "
      << failed << " failed" << std::endl;
  t.restored += restored;
  t.there += there;
  t.failed += failed;
  t.read.insert(d.disc);
}

// Reads the manifest of the disc `given`; says on `err` why not.
bool readone(const std::string &given, platform::folder &disc, manifest::discread &d,
             std::ostream &err) {
  std::error_code ec = platform::holdfolder(given, disc, false);
  if (!ec)
    ec = manifest::readdisc(disc, d);
  if (ec) {
    err << "Cannot read the disc " << shown(given) << ": " << manifest::readdiscwhy(ec)
        << std::endl;
    return false;
  }
  return true;
}

} // namespace

int restore(const restorerequest &rq, std::istream &in, std::ostream &out, std::ostream &err) {
  platform::folder dest;
  if (std::error_code ec = platform::holdfolder(rq.dest, dest, true)) {
    err << "Cannot make the folder " << shown(rq.dest) << ": " << ec.message()
        << "; nothing was restored" << std::endl;
    return 1;
  }
  tally t;
  auto one = [&](const std::string &given) {
    platform::folder disc;
    manifest::discread d;
    if (!readone(given, disc, d, err)) {
      // A drive asked for its next disc may be empty for a moment: said, and asked again.
      if (rq.from.empty())
        ++t.unreadable;
      return 0;
    }
    // One set at a time: a disc of another (its count of discs or its plan
    // another) would fill the place of this set's own disc.
    if (d.hasinfo && t.known && (d.info.discs != t.discs || d.info.plan != t.plan)) {
      ++t.failed;
      err << "Not restored: " << shown(given) << " holds disc " << d.disc << " of " << d.info.discs
          << ", of another set than the discs read before (" << t.discs << " discs)" << std::endl;
      return 0;
    }
    if (d.hasinfo && !t.known) {
      t.known = true;
      t.discs = d.info.discs;
      t.plan = d.info.plan;
    }
    if (t.read.count(d.disc)) {
      out << shown(given) << " holds disc " << d.disc << ", which is read already" << std::endl;
      return d.disc;
    }
    restoredisc(given, disc, d, dest, t, out, err);
    return d.disc;
  };
  if (rq.from.empty()) {
    for (const std::string &given : rq.discs)
      one(given);
  } else {
    // One drive: the disc in it first, then each disc of the set not read
    // yet, asked for until the set is read or the user stops.
    one(rq.from);
    for (;;) {
      int next = 0;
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
      one(rq.from);
    }
  }
  out << "Restored into " << shown(dest.path) << ": " << t.restored
      << " files; there already: " << t.there << "; failed: " << t.failed << std::endl;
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
