/*
 * Hashes files in pieces through the platform's digest, builds a disc's two manifest texts, writes
 * each through a temporary that is then renamed into place, reads a disc's manifests back, and
 * removes the manifests a run's log records. writeat and removeall both decide whether a file may
 * go by comparing its digest with one recorded elsewhere: writeat asks the caller's `own` check,
 * and removeall matches the log's entries by disc, name and digest. Both use the temporary name
 * from tempof, so removeall also clears a temporary that an interrupted writeat left behind.
 * readdisc joins the description's sizes to the digest list's lines by relative path.
 */
#include "manifest/manifest.h"

#include <algorithm>

#include "common/common.h"
#include "relocation/discname.h"

#include <ctime>
#include <unordered_map>
#include <vector>

namespace manifest {

std::error_code hashfile(const platform::folder &dir, const std::string &name,
                         platform::digest &out, std::int64_t &bytes, const bytesread &progress) {
  // `bytes` is also the read offset, so after an error it tells how far hashing got.
  bytes = 0;
  platform::openfile f;
  platform::entryinfo info;
  if (std::error_code ec = platform::openread(dir, name, f, info))
    return ec;
  platform::hashing h;
  if (std::error_code ec = platform::hashstart(h))
    return ec;
  // Pieces of 1 MiB: the system reads ahead of them, and the hash keeps up.
  std::vector<char> buf(piecesize(info.size, std::size_t{1} << 20));
  // Only a read that returns zero bytes ends the loop; a short read just moves the offset on.
  for (;;) {
    std::size_t got = 0;
    if (std::error_code ec = platform::readat(f, bytes, buf.data(), buf.size(), got))
      return ec;
    if (got == 0)
      break;
    if (std::error_code ec = platform::hashadd(h, buf.data(), got))
      return ec;
    bytes += static_cast<std::int64_t>(got);
    // The callback gets each piece's size, not the running total; an empty function is skipped.
    if (progress)
      progress(static_cast<std::int64_t>(got));
  }
  return platform::hashend(h, out);
}

// The total is summed before any line is written because the header comes first and needs it; then
// each file adds one line to both texts, in the order of `files`.
disctext maketexts(const discinfo &info, const std::vector<line> &files) {
  disctext t;
  double total = 0;
  for (const line &l : files)
    total += static_cast<double>(l.bytes);
  t.info = infohead(info, static_cast<int>(files.size()), total);
  for (const line &l : files) {
    t.sums += sumline(l.hex, l.rel);
    t.info += sizeline(l.bytes, l.rel);
  }
  return t;
}

std::string now() {
  const std::time_t t = std::time(nullptr);
  // The format gives 20 characters, well within the buffer; if gmtime fails the result is empty.
  char text[32] = "";
  if (const std::tm *utc = std::gmtime(&t))
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  return text;
}

std::string tempof(const std::string &name) {
  return "." + name + ".part";
}

namespace {

// The digest of `text`.
std::error_code hashtext(const std::string &text, std::string &hexout) {
  platform::hashing h;
  platform::digest d;
  std::error_code ec = platform::hashstart(h);
  if (!ec)
    ec = platform::hashadd(h, text.data(), text.size());
  if (!ec)
    ec = platform::hashend(h, d);
  if (!ec)
    hexout = hex(d);
  return ec;
}

} // namespace

std::error_code writeat(const platform::folder &dir, const std::string &name,
                        const std::string &text, const ownmanifest &own) {
  // What stands there already: the same bytes are done; another manifest
  // of this run's log is replaced; anything else stays.
  platform::entryinfo there;
  bool replace = false;
  // No error from measureat means something already stands at `name`; anything but a regular file
  // there gives file_exists.
  if (!platform::measureat(dir, name, there)) {
    platform::digest d;
    std::int64_t bytes = 0;
    if (there.type != platform::entryinfo::file)
      return std::make_error_code(std::errc::file_exists);
    if (std::error_code ec = hashfile(dir, name, d, bytes))
      return ec;
    std::string mine;
    if (std::error_code ec = hashtext(text, mine))
      return ec;
    // Identical bytes count as done, so writing the same text twice succeeds without touching the
    // file.
    if (hex(d) == mine)
      return {};
    // With no `own` check, every differing file counts as foreign and stays.
    if (!own || !own(hex(d)))
      return std::make_error_code(std::errc::file_exists);
    // Records that the rename must overwrite, since an owned manifest stands at `name`.
    replace = true;
  }
  const std::string part = tempof(name);
  // A temporary that a killed run of ours left is its own; any other entry
  // of that name is not, and stays.
  platform::entryinfo left;
  // Only a regular file at the temporary's name is removed; a folder or other entry there makes
  // the write fail.
  if (!platform::measureat(dir, part, left)) {
    if (left.type != platform::entryinfo::file)
      return std::make_error_code(std::errc::file_exists);
    if (std::error_code ec = platform::removefileat(dir, part))
      return ec;
  }
  platform::openfile out;
  if (std::error_code ec = platform::createnew(dir, part, out))
    return ec;
  // On any failure, the temporary is closed and removed so that no partial file is left; errors
  // from this cleanup are ignored and the first error is returned.
  auto fail = [&](std::error_code ec) {
    platform::closefile(out);
    platform::removefileat(dir, part);
    return ec;
  };
  if (std::error_code ec = platform::writeall(out, text.data(), text.size()))
    return fail(ec);
  // The flush comes before the rename, so the name only ever points at a file that holds the whole
  // text.
  if (std::error_code ec = platform::flushfile(out))
    return fail(ec);
  if (std::error_code ec = platform::closefile(out))
    return fail(ec);
  std::error_code ec =
      replace ? platform::renameover(dir, part, name) : platform::renamenew(dir, part, name);
  // A failed rename removes the temporary and leaves `name` as it was.
  if (ec)
    platform::removefileat(dir, part);
  return ec;
}

namespace {

// Reads the regular file `name` of `dir` whole, never through a link.
std::error_code readwhole(const platform::folder &dir, const std::string &name, std::string &out) {
  platform::openfile f;
  platform::entryinfo info;
  if (std::error_code ec = platform::openread(dir, name, f, info))
    return ec;
  out.clear();
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    // The offset is the text read so far, so each read continues where the last one stopped.
    if (std::error_code ec =
            platform::readat(f, static_cast<std::int64_t>(out.size()), buf, sizeof buf, got))
      return ec;
    if (got == 0)
      return {};
    out.append(buf, got);
  }
}

// Calls `each` with every line of `text`, without its line end.
template <class Each> void eachline(const std::string &text, Each each) {
  // A final newline yields no empty last line; "a\n\nb" gives "a", "" and "b".
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    each(std::string_view(text).substr(at, end - at));
    at = end + 1;
  }
}

} // namespace

std::error_code readdisc(const platform::folder &dir, discread &out) {
  out = discread{};
  std::error_code ec;
  // Counts the entries named like a digest list; with more than one the call fails, so the disc
  // number kept is only used when exactly one was found.
  platform::listing *list = platform::openlisting(dir.path.c_str(), ec);
  if (!list)
    return ec;
  int found = 0;
  for (const char *n; (n = platform::nextentry(list)) != nullptr;) {
    int disc = 0;
    if (issumsname(n, disc)) {
      ++found;
      out.disc = disc;
    }
  }
  platform::closelisting(list);
  if (found == 0)
    return std::make_error_code(std::errc::no_such_file_or_directory);
  if (found > 1)
    return std::make_error_code(std::errc::invalid_argument);
  std::string sums, info;
  if ((ec = readwhole(dir, sumsname(out.disc), sums)))
    return ec;
  std::unordered_map<std::string, std::int64_t> sizes;
  // The description is optional: if it cannot be read or parsed, hasinfo stays false, no sizes are
  // known, and every file gets -1 bytes.
  if (!readwhole(dir, infoname(out.disc), info) && parseinfo(info, out.info)) {
    out.hasinfo = true;
    // The file lines follow the header's blank line.
    const std::size_t body = info.find("\n\n");
    // A description with no blank line gives no sizes and no spans.
    if (body != std::string::npos) {
      eachline(info.substr(body + 2), [&](std::string_view line) {
        std::int64_t bytes = 0;
        std::string rel;
        if (parsesizeline(line, bytes, rel))
          sizes.emplace(rel, bytes);
      });
      out.spans = parsespans(std::string_view(info).substr(body + 2), out.badspans);
    }
  }
  eachline(sums, [&](std::string_view text) {
    platform::digest d;
    line l;
    // Blank lines, including a lone carriage return, are skipped; any other line that fails to
    // parse is kept in badlines.
    if (text.empty() || text == "\r")
      return;
    if (!parsesumline(text, d, l.rel)) {
      out.badlines.emplace_back(text);
      return;
    }
    l.hex = hex(d);
    const auto size = sizes.find(l.rel);
    l.bytes = size == sizes.end() ? -1 : size->second;
    out.sized.push_back(size != sizes.end());
    // Each size is used once: a path listed twice in the digest list gets -1 bytes the second
    // time, and what is left in `sizes` are the description's extra files.
    if (size != sizes.end())
      sizes.erase(size);
    out.files.push_back(std::move(l));
  });
  // What the description lists beyond the digest list: a digest list cut
  // short, or a line of it lost, would otherwise leave its files out
  // without a word.
  for (const auto &left : sizes)
    out.unsummed.push_back(left.first);
  // Sorted because the map's iteration order is unspecified.
  std::sort(out.unsummed.begin(), out.unsummed.end());
  return {};
}

// "a/b" gives {"a","b"}; "", "a//b" and "a/" fail on an empty name. `names` may hold a partial
// split when the result is false.
bool pathnames(const std::string &rel, std::vector<std::string> &names) {
  names.clear();
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = rel.find('/', at);
    const std::string name =
        rel.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // A separator of this system inside a name would make it two names.
    if (name.empty() || name == "." || name == ".." ||
        name.find(platform::sep) != std::string::npos ||
        (platform::sep == '\\' && name.find(':') != std::string::npos))
      return false;
    names.push_back(name);
    if (end == std::string::npos)
      return true;
    at = end + 1;
  }
}

int removeall(const platform::folder &base, const movelog::logread &r, std::ostream &err) {
  int stayed = 0;
  // A manifest written twice (a disc made again) is recorded twice: any of
  // its digests is the run's own.
  std::vector<const movelog::manifestfile *> seen;
  // Duplicate entries are skipped by disc and name; the first occurrence does the work.
  for (const movelog::manifestfile &m : r.manifests) {
    bool again = false;
    for (const movelog::manifestfile *s : seen)
      again = again || (s->disc == m.disc && s->name == m.name);
    if (again)
      continue;
    seen.push_back(&m);
    const std::string discdir = discname(m.disc);
    platform::folder f;
    if (platform::holdbelow(base, discdir, f))
      continue; // its disc folder is gone, and the manifest with it
    const std::string shownpath = f.path + platform::sep + m.name;
    platform::entryinfo info;
    // A temporary a killed run left is the run's own.
    if (!platform::measureat(f, tempof(m.name), info) && info.type == platform::entryinfo::file)
      platform::removefileat(f, tempof(m.name));
    if (std::error_code ec = platform::measureat(f, m.name, info)) {
      // An already missing manifest is not counted; any other failure to look at it is.
      if (ec != std::errc::no_such_file_or_directory) {
        ++stayed;
        err << "Not removed: " << shown(shownpath) << ": " << ec.message() << std::endl;
      }
      continue;
    }
    platform::digest d;
    std::int64_t bytes = 0;
    // A non-file at the name counts as stayed, reported with is_a_directory.
    std::error_code ec = info.type == platform::entryinfo::file
                             ? hashfile(f, m.name, d, bytes)
                             : std::make_error_code(std::errc::is_a_directory);
    bool ours = false;
    // Any log entry with the same disc and name may supply the matching digest, since a disc made
    // again records a second one.
    for (const movelog::manifestfile &o : r.manifests)
      ours = ours || (!ec && o.disc == m.disc && o.name == m.name && o.hex == hex(d));
    if (!ec && !ours) {
      ++stayed;
      err << "Not removed: " << shown(shownpath)
          << ": it is no longer the manifest the run wrote (its bytes differ)" << std::endl;
      continue;
    }
    if (!ec)
      ec = platform::removefileat(f, m.name);
    if (ec) {
      ++stayed;
      err << "Not removed: " << shown(shownpath) << ": " << ec.message() << std::endl;
    }
  }
  return stayed;
}

// Only the two codes readdisc makes for its own conditions get their own wording; other errors
// keep the system's message.
std::string readdiscwhy(const std::error_code &ec) {
  if (ec == std::errc::no_such_file_or_directory)
    return "it holds no manifest of discmix (discmix-DiscN.sha256)";
  if (ec == std::errc::invalid_argument)
    return "it holds the manifests of more than one disc";
  return ec.message();
}

} // namespace manifest
