#include "planner/output.h"

#include "planner/movelog.h"
#include "platform/platform.h"

#include <cmath>
#include <cstdlib>

// A null stream (st.console or st.myfile) means that text is not wanted: the
// plan is made all the same, only its words are left out.

namespace {

const char *const jokes[8] = {
    "",
    "I taste like caramel\n",
    "Baby dragons live in my hair\n",
    "I made Washington DC out of tooth picks\n",
    "Airplanes  are made of sausage\n",
    "The color silver was made to mimick me\n",
    "Eye Liner is sexy on men\n",
    "Lasiks screws up your night vision\n",
};

} // namespace

bool logok(runstate &st) {
  if (st.myfile != nullptr && !*st.myfile)
    st.logfailed = true;
  return !st.logfailed;
}

void discheader(runstate &st) {
  if (st.console)
    *st.console << std::endl << std::endl << std::endl << "Disc " << st.disc << ":" << std::endl;
  if (st.myfile)
    *st.myfile << movelog::discword << st.disc << movelog::discend << std::endl;
  logok(st);
}

void refreshcheck(runstate &st) {
  st.percent = static_cast<float>(static_cast<double>(st.counter) / st.sizey * 100);
  if (st.mark <= 50)
    return;
  st.mark = 0;
  // Without a console no joke is shown, and none is drawn.
  if (!st.console)
    return;
  if (st.marky > 500) {
    st.markism = std::rand() % 7 + 1;
    st.marky = 0;
  }
  std::ostream &out = *st.console;
  platform::clearconsole();
  if (st.markism >= 1 && st.markism <= 7) {
    out << "Disc " << st.disc << ":" << std::endl;
    out << jokes[st.markism];
    out << st.percent << std::endl;
  }
  out << st.counter << " of " << st.sizey << " files moved" << std::endl;
}

void logline(runstate &st, const files &r) {
  if (!st.myfile)
    return;
  *st.myfile << r.file << movelog::fieldsep << r.size << movelog::fieldsep << st.counter
             << std::endl;
  logok(st);
}

void notmovedline(runstate &st, const std::string &reason) {
  if (!st.myfile)
    return;
  *st.myfile << (st.notdoneline ? st.notdoneline : movelog::notmoved) << reason << std::endl;
  logok(st);
}

void toobignotice(runstate &st, const files &r) {
  if (!st.console)
    return;
  std::ostream &out = *st.console;
  out << "THIS FILE IS TOO BIG KTHNX" << std::endl;
  out << escaped(r.file) << " : " << r.size << std::endl;
}

void disctotals(runstate &st) {
  // 64 bits: a disc larger than 2 TiB (--size allows it) has more Kbytes than an int holds.
  st.kbyte = static_cast<long long>(std::round(st.size / 1024.0));
  st.mbyte = st.kbyte / 1024;
  st.gbyte = st.mbyte / 1024;
  for (std::ostream *out : {st.console, st.myfile}) {
    if (!out)
      continue;
    *out << std::endl << std::endl;
    *out << movelog::discword << st.disc << movelog::bytes << st.size << std::endl;
    *out << movelog::kbytes << st.kbyte << std::endl;
    *out << movelog::mbytes << st.mbyte << std::endl;
    *out << movelog::gbytes << st.gbyte << std::endl;
  }
  // The console alone gets the total once more; the next line end ends its line.
  if (st.console)
    *st.console << st.size;
  logok(st);
}

void finalsummary(runstate &st) {
  for (std::ostream *out : {st.console, st.myfile}) {
    if (!out)
      continue;
    *out << std::endl;
    *out << movelog::discsused << st.disc << std::endl;
    *out << movelog::leftover << st.toobig << std::endl;
    if (st.notmoved > 0)
      *out << movelog::notmovedcount << st.notmoved << std::endl;
    if (st.skipped > 0)
      *out << movelog::skippedcount << st.skipped << std::endl;
    for (const splitfolder &f : st.splits)
      *out << movelog::splitline(f.folder, f.bytes) << std::endl;
  }
  logok(st);
}
