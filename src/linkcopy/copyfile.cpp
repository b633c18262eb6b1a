#include "linkcopy/copyfile.h"

#include "common/common.h"
#include "platform/errors.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>
#include <vector>

std::string tempname(long count, int attempt) {
  return ".discmix-" + std::to_string(count) +
         (attempt > 0 ? "-" + std::to_string(attempt) : std::string()) + ".part";
}

namespace {

// Reads both files from the start and compares them.
std::error_code samebytes(const platform::openfile &a, const platform::openfile &b,
                          std::int64_t size) {
  std::vector<char> x(1 << 20), y(1 << 20);
  std::int64_t at = 0;
  while (at < size) {
    std::size_t gotx = 0, goty = 0;
    if (std::error_code ec = platform::readat(a, at, x.data(), x.size(), gotx))
      return ec;
    if (std::error_code ec = platform::readat(b, at, y.data(), gotx, goty))
      return ec;
    if (gotx == 0 || goty != gotx ||
        !std::equal(x.begin(), x.begin() + static_cast<long>(gotx), y.begin()))
      return discmixerr::copy_differs;
    at += static_cast<std::int64_t>(gotx);
  }
  return {};
}

} // namespace

std::error_code hashrange(const platform::openfile &f, std::int64_t offset, std::int64_t length,
                          platform::digest &out, std::error_code ended, std::size_t piece,
                          const std::atomic<bool> *stop) {
  platform::hashing h;
  if (std::error_code ec = platform::hashstart(h))
    return ec;
  std::vector<char> buf(piecesize(length, piece));
  for (std::int64_t at = 0; at < length;) {
    if (stop && stop->load(std::memory_order_relaxed))
      return std::make_error_code(std::errc::operation_canceled);
    // Never past the range: bytes a growing file gained are not its.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(length - at, std::int64_t(buf.size())));
    std::size_t got = 0;
    if (std::error_code ec = platform::readat(f, offset + at, buf.data(), want, got))
      return ec;
    if (got == 0)
      return ended;
    if (std::error_code ec = platform::hashadd(h, buf.data(), got))
      return ec;
    at += static_cast<std::int64_t>(got);
  }
  return platform::hashend(h, out);
}

std::error_code samefiles(const platform::folder &adir, const std::string &aname,
                          const platform::folder &bdir, const std::string &bname) {
  platform::openfile a, b;
  platform::entryinfo ai, bi;
  if (std::error_code ec = platform::openread(adir, aname, a, ai))
    return ec;
  if (std::error_code ec = platform::openread(bdir, bname, b, bi))
    return ec;
  if (ai.size != bi.size)
    return discmixerr::copy_differs;
  return samebytes(a, b, ai.size);
}

std::error_code copyinto(const platform::folder &from, const std::string &name,
                         const platform::folder &to, long count, const temprecorder &record,
                         std::int64_t expectsize, bool verify, const bytesdone &progress,
                         platform::entryinfo &made, platform::entryinfo &original,
                         std::string &failedtemp, bool replace, platform::digest *digest,
                         copybatch *batch, const platform::folder *base) {
  failedtemp.clear();
  platform::openfile in;
  platform::entryinfo &was = original;
  if (std::error_code ec = platform::openread(from, name, in, was))
    return ec;
  if (expectsize >= 0 && was.size != expectsize)
    return discmixerr::changed;
  // The real name is looked at first: nothing is copied for a place that is
  // taken anyway.
  platform::entryinfo there;
  if (!replace && !platform::measureat(to, name, there))
    return std::make_error_code(std::errc::file_exists);
  // A name that some other file has already (the user's own, or one a
  // killed run of another log left) is never taken over: the next one is
  // tried. Each is recorded before it is made, so that one left behind is
  // known as this run's own.
  platform::openfile out;
  std::string part;
  std::error_code why = std::make_error_code(std::errc::file_exists);
  for (int attempt = 0; attempt < 100 && why == std::errc::file_exists; ++attempt) {
    part = tempname(count, attempt);
    if (record && !record(part))
      return std::make_error_code(std::errc::io_error);
    why = platform::createnew(to, part, out);
  }
  if (why) {
    // Named as the temporary's own failure, not as the file's.
    failedtemp = part;
    return why;
  }
  // A digest wanted: a large file's is taken by a second thread reading
  // the original beside the copy, which the system then makes without the
  // bytes passing through here, so that hashing costs no time of its own
  // where a processor is free for it. A small file's bytes pass through
  // here, hashed on their way, rather than being read a second time.
  platform::digest mine;
  if (!digest && verify)
    digest = &mine;
  const bool beside =
      digest && was.size >= (std::int64_t{4} << 20) && std::thread::hardware_concurrency() >= 2;
  std::atomic<bool> stop{false};
  std::error_code hashed;
  std::thread hasher;
  auto joinhasher = [&] {
    if (hasher.joinable())
      hasher.join();
  };
  // From here on, every failure takes the temporary file away again.
  auto fail = [&](std::error_code ec) {
    stop = true;
    joinhasher();
    platform::closefile(out);
    platform::removefileat(to, part);
    return ec;
  };
  // Before any byte is in it: a private file is never readable by others
  // in its copy, not even for a moment.
  if (std::error_code ec = platform::samemode(in, out))
    return fail(ec);
  std::int64_t copied = 0;
  // A copy to be read back is checked against the original's digest too,
  // so that its original is read once for it, not again for the comparison.
  platform::hashing h;
  // Pieces that pass through here stay in the processor's cache while they
  // are read, hashed and written.
  std::vector<char> buf(digest && !beside ? piecesize(was.size, std::size_t{256} << 10) : 0);
  if (beside)
    hasher = std::thread([&] {
      hashed = hashrange(in, 0, was.size, *digest, discmixerr::copy_differs, std::size_t{256} << 10,
                         &stop);
    });
  else if (digest)
    if (std::error_code ec = platform::hashstart(h))
      return fail(ec);
  for (;;) {
    std::int64_t n = 0;
    // The system's copies go in pieces of 8 MiB: large enough for it to
    // stream, small enough for the progress line to move.
    if (digest && !beside) {
      std::size_t got = 0;
      std::error_code ec = platform::readat(in, copied, buf.data(), buf.size(), got);
      if (!ec)
        ec = platform::hashadd(h, buf.data(), got);
      if (!ec)
        ec = platform::writeall(out, buf.data(), got);
      if (ec)
        return fail(ec);
      n = static_cast<std::int64_t>(got);
    } else if (std::error_code ec = platform::copysome(in, copied, out, std::int64_t{8} << 20, n)) {
      return fail(ec);
    }
    if (n == 0)
      break;
    copied += n;
    if (progress)
      progress(n);
    // Once its planned length is copied the file's own measure tells
    // whether it grew: no further read is needed to find its end.
    if (copied >= was.size)
      break;
  }
  // A file that grew, shrank or was written to while it was copied is not
  // the file that was planned.
  platform::entryinfo now;
  if (std::error_code ec = platform::measurefile(in, now))
    return fail(ec);
  if (copied != was.size || now.size != was.size || now.mtime != was.mtime)
    return fail(discmixerr::changed);
  joinhasher();
  if (hashed)
    return fail(hashed);
  if (digest && !beside)
    if (std::error_code ec = platform::hashend(h, *digest))
      return fail(ec);
  if (std::error_code ec = platform::settime(out, was.mtime))
    return fail(ec);
  if (batch && !verify) {
    // Flushed later with its group, and measured as it will stand (a
    // rename keeps its size and time). A large copy's writes start now, so
    // the device writes it while the next is read; a small one's wait for
    // the group's one flush, since starting them costs more than it gains.
    if (was.size >= (std::int64_t{1} << 20))
      if (std::error_code ec = platform::startflush(out))
        return fail(ec);
    if (std::error_code ec = platform::measurefile(out, made))
      return fail(ec);
    if (made.size != was.size)
      return fail(discmixerr::copy_differs);
    pendingcopy p;
    if (std::error_code ec = platform::holdbelow(to, "", p.dir))
      return fail(ec);
    p.temp = part;
    p.name = name;
    p.out = std::move(out);
    p.replace = replace;
    p.bytes = was.size;
    batch->bytes += was.size;
    batch->files.push_back(std::move(p));
    return {};
  }
  if (std::error_code ec = platform::flushfile(out))
    return fail(ec);
  platform::entryinfo written;
  if (std::error_code ec = platform::measurefile(out, written))
    return fail(ec);
  if (written.size != was.size)
    return fail(discmixerr::copy_differs);
  // Read back from the device (the flush let go of its cached pages) and
  // held against the digest of what was read from the original.
  if (verify) {
    platform::digest back;
    if (std::error_code ec = hashrange(out, 0, was.size, back, discmixerr::copy_differs))
      return fail(ec);
    if (back != *digest)
      return fail(discmixerr::copy_differs);
  }
  if (std::error_code ec = platform::closefile(out))
    return fail(ec);
  // Written and read back, perhaps for long: its folder is found where it
  // was held before the copy takes its real name there.
  if (std::error_code ec = folderstands(base, to)) {
    failedtemp = part;
    return ec;
  }
  if (std::error_code ec =
          replace ? platform::renameover(to, part, name) : platform::renamenew(to, part, name)) {
    platform::removefileat(to, part);
    return ec;
  }
  if (std::error_code ec = platform::measureat(to, name, made))
    return ec;
  return {};
}

bool batchfull(const copybatch &b) {
  // Enough for one flush to wait for many files at once; few enough that a
  // group's unwritten pages stay small, and that its descriptors (two a
  // copy) leave room for the rest of the run: the folders it keeps take up
  // to a quarter of what the process may open, and its own files the rest.
  static const std::size_t most = [] {
    const std::size_t room = platform::openfileroom() / 2;
    return std::clamp<std::size_t>(room > 48 ? (room - 32) / 2 : 4, 4, 4096);
  }();
  return b.files.size() >= most || b.bytes >= (std::int64_t{1} << 30);
}

namespace {

// Flushes the entries of the folders `folders`: all at once where the
// system can, else each folder once. A folder whose entries cannot be
// flushed keeps them all the same (the system writes them in its own
// time): the copies stand, their bytes on the device, and none is lost.
void flushnames(std::vector<platform::folder> &folders, bool together) {
  if (folders.empty())
    return;
  if (!together || platform::flushvolume(folders.front()))
    for (const platform::folder &f : folders)
      platform::flushfolder(f);
  folders.clear();
}

} // namespace

std::error_code folderstands(const platform::folder *base, const platform::folder &dir) {
  if (base == nullptr || platform::heldkeepspath)
    return {};
  const std::string &top = base->path;
  if (dir.path == top)
    return {};
  if (dir.path.size() <= top.size() || dir.path.compare(0, top.size(), top) != 0)
    return discmixerr::folder_moved;
  const std::size_t from = top.back() == platform::sep ? top.size() : top.size() + 1;
  platform::folder now;
  platform::identity held, there;
  if (platform::holdbelow(*base, dir.path.substr(from), now) || platform::identify(now, there) ||
      platform::identify(dir, held) || held != there)
    return discmixerr::folder_moved;
  return {};
}

void settlebatch(copybatch &b,
                 const std::function<void(const pendingcopy &, const std::error_code &)> &failed,
                 bool finish) {
  // One flush of the file system waits for the whole group at once (and
  // fails if any of its writes failed), the names the group before renamed
  // included; where there is none, or it fails, each copy is flushed on its
  // own, which names the one that failed.
  bool together = false;
  if (!b.files.empty()) {
    together = !platform::flushvolume(b.files.front().dir);
    if (together)
      b.renamed.clear();
    else
      flushnames(b.renamed, false);
  }
  std::vector<bool> flushed(b.files.size(), false);
  for (std::size_t i = 0; i < b.files.size(); ++i) {
    pendingcopy &p = b.files[i];
    std::error_code ec = together ? std::error_code() : platform::flushfile(p.out);
    if (std::error_code closed = platform::closefile(p.out); !ec)
      ec = closed;
    if (ec) {
      platform::removefileat(p.dir, p.temp);
      failed(p, ec);
      continue;
    }
    flushed[i] = true;
  }
  // The group's folders were held when its copies were made, perhaps long
  // ago: one that left its place since (moved out of DIR, swapped for a
  // link) gives none of its copies their real names there, and what stands
  // in it is not touched, wherever it went. A folder made anew at that
  // place since is another folder, and its copies go on.
  std::unordered_map<std::string, bool> stands;
  auto standing = [&](const platform::folder &dir) {
    if (b.base == nullptr || platform::heldkeepspath)
      return true;
    platform::identity held;
    if (platform::identify(dir, held))
      return false;
    const std::string key =
        dir.path + '\n' + std::to_string(held.device) + ':' + std::to_string(held.id);
    const auto known = stands.find(key);
    if (known != stands.end())
      return known->second;
    const bool ok = !folderstands(b.base, dir);
    stands.emplace(key, ok);
    return ok;
  };
  // Only now, every byte of the group on the device, do the real names
  // appear.
  for (std::size_t i = 0; i < b.files.size(); ++i) {
    if (!flushed[i])
      continue;
    pendingcopy &p = b.files[i];
    if (!standing(p.dir)) {
      failed(p, discmixerr::folder_moved);
      continue;
    }
    if (std::error_code ec = p.replace ? platform::renameover(p.dir, p.temp, p.name)
                                       : platform::renamenew(p.dir, p.temp, p.name)) {
      platform::removefileat(p.dir, p.temp);
      failed(p, ec);
      continue;
    }
    if (std::none_of(b.renamed.begin(), b.renamed.end(),
                     [&](const platform::folder &f) { return f.path == p.dir.path; }))
      b.renamed.push_back(std::move(p.dir));
  }
  // The names go to the device with the next group's flush, or now at the
  // end of a disc (or where the system flushes file by file).
  if (finish || (!b.files.empty() && !together))
    flushnames(b.renamed, together || b.files.empty());
  b.files.clear();
  b.bytes = 0;
}

std::error_code linkinto(const platform::folder &from, const std::string &name,
                         const platform::folder &to, std::int64_t expectsize,
                         platform::entryinfo &made) {
  if (std::error_code ec = platform::hardlinkat(from, name, to, name, expectsize))
    return ec;
  return platform::measureat(to, name, made);
}

std::error_code linkprobe(const platform::folder &dir) {
  // Names that a file of the user's may have taken are passed by: only the
  // two files made here are ever removed.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string n = attempt > 0 ? "-" + std::to_string(attempt) : std::string();
    const std::string a = ".discmix-linktest" + n + ".part", b = ".discmix-linktest2" + n + ".part";
    platform::openfile f;
    std::error_code ec = platform::createnew(dir, a, f);
    if (ec == std::errc::file_exists)
      continue;
    if (ec)
      return ec;
    platform::closefile(f);
    ec = platform::hardlinkat(dir, a, dir, b);
    if (ec == std::errc::file_exists) {
      platform::removefileat(dir, a);
      continue;
    }
    if (!ec)
      platform::removefileat(dir, b);
    platform::removefileat(dir, a);
    return ec;
  }
  return std::make_error_code(std::errc::file_exists);
}
