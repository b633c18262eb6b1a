#include "linkcopy/copyfile.h"

#include "common/errors.h"

#include <algorithm>
#include <vector>

std::string tempname(long count) {
  return ".discmix-" + std::to_string(count) + ".part";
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

std::error_code copyinto(const platform::folder &from, const std::string &name,
                         const platform::folder &to, const std::string &temp,
                         std::int64_t expectsize, bool verify, const bytesdone &progress,
                         platform::entryinfo &made) {
  platform::openfile in;
  platform::entryinfo was;
  if (std::error_code ec = platform::openread(from, name, in, was))
    return ec;
  if (expectsize >= 0 && was.size != expectsize)
    return discmixerr::changed;
  // The real name is looked at first: nothing is copied for a place that is
  // taken anyway.
  platform::entryinfo there;
  if (!platform::measureat(to, name, there))
    return std::make_error_code(std::errc::file_exists);
  platform::openfile out;
  if (std::error_code ec = platform::createnew(to, temp, out))
    return ec;
  // From here on, every failure takes the temporary file away again.
  auto fail = [&](std::error_code ec) {
    platform::closefile(out);
    platform::removefileat(to, temp);
    return ec;
  };
  std::int64_t copied = 0;
  for (;;) {
    std::int64_t n = 0;
    // Pieces of 8 MiB: large enough for the system to stream, small enough
    // for the progress line to move.
    if (std::error_code ec = platform::copysome(in, out, std::int64_t{8} << 20, n))
      return fail(ec);
    if (n == 0)
      break;
    copied += n;
    if (progress)
      progress(n);
    if (copied > was.size)
      break;
  }
  // A file that grew, shrank or was written to while it was copied is not
  // the file that was planned.
  platform::entryinfo now;
  if (std::error_code ec = platform::measurefile(in, now))
    return fail(ec);
  if (copied != was.size || now.size != was.size || now.mtimens != was.mtimens)
    return fail(discmixerr::changed);
  if (std::error_code ec = platform::settime(out, was.mtimens))
    return fail(ec);
  if (std::error_code ec = platform::flushfile(out))
    return fail(ec);
  platform::entryinfo written;
  if (std::error_code ec = platform::measurefile(out, written))
    return fail(ec);
  if (written.size != was.size)
    return fail(discmixerr::copy_differs);
  if (verify)
    if (std::error_code ec = samebytes(in, out, was.size))
      return fail(ec);
  if (std::error_code ec = platform::closefile(out))
    return fail(ec);
  if (std::error_code ec = platform::renamenew(to, temp, name)) {
    platform::removefileat(to, temp);
    return ec;
  }
  if (std::error_code ec = platform::measureat(to, name, made))
    return ec;
  return {};
}

std::error_code linkinto(const platform::folder &from, const std::string &name,
                         const platform::folder &to, std::int64_t expectsize,
                         platform::entryinfo &made) {
  if (std::error_code ec = platform::hardlinkat(from, name, to, name, expectsize))
    return ec;
  return platform::measureat(to, name, made);
}

std::error_code linkprobe(const platform::folder &dir) {
  const std::string a = ".discmix-linktest.part", b = ".discmix-linktest2.part";
  platform::openfile f;
  if (std::error_code ec = platform::createnew(dir, a, f))
    return ec;
  platform::closefile(f);
  std::error_code ec = platform::hardlinkat(dir, a, dir, b);
  if (!ec)
    platform::removefileat(dir, b);
  platform::removefileat(dir, a);
  return ec;
}
