#include "planner/output.h"

#include "linkcopy/where.h"
#include "log/movelog.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>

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

// The joke frame's lines above the count, when a joke is drawn: the disc,
// the joke, and how far the run is (`percent`).
void jokeframe(std::ostream &out, const runstate &st, float percent) {
  if (!st.jokes || st.markism < 1 || st.markism > 7)
    return;
  out << "Disc " << st.disc << ":" << std::endl;
  out << jokes[st.markism];
  out << percent << std::endl;
}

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
    movelog::writeheader(*st.myfile, st.disc);
  logok(st);
}

void refreshcheck(runstate &st) {
  // A run with options counts the files that are to move, so that it ends
  // at 100; the classic run counts every record, the too big ones too.
  const int done = st.tomove > 0 ? st.taken : st.counter;
  const int all = st.tomove > 0 ? st.tomove : st.sizey;
  st.percent = static_cast<float>(static_cast<double>(done) / all * 100);
  if (st.mark <= 50)
    return;
  st.mark = 0;
  // Without a console no joke is shown, and none is drawn; under a status
  // line a newly drawn one is a line of its own.
  if (!st.console) {
    if (!st.jokelines || !st.jokes || st.marky <= 500)
      return;
    st.markism = std::rand() % 7 + 1;
    st.marky = 0;
    if (st.aside)
      st.aside();
    *st.jokelines << jokes[st.markism] << std::flush;
    return;
  }
  if (st.jokes && st.marky > 500) {
    st.markism = std::rand() % 7 + 1;
    st.marky = 0;
  }
  std::ostream &out = *st.console;
  platform::clearconsole();
  jokeframe(out, st, st.percent);
  out << done << " of " << all << " files " << st.doneword << std::endl;
}

void finalframe(runstate &st) {
  if (!st.console || st.tomove <= 0)
    return;
  std::ostream &out = *st.console;
  out << std::endl;
  jokeframe(out, st, 100);
  out << st.taken << " of " << st.tomove << " files " << st.doneword;
}

void logline(runstate &st, const files &r) {
  if (!st.myfile)
    return;
  if (st.logroot.empty()) {
    movelog::writefile(*st.myfile, r.file.raw(), r.size, st.counter);
  } else {
    // A continued log keeps naming its files as its first run did, so
    // that its undo and its next run read one root through any spelling.
    std::string path = r.file.str();
    respellpath(path, curdir, st.logroot);
    movelog::writefile(*st.myfile, path, r.size, st.counter);
  }
  logok(st);
}

void notmovedline(runstate &st, const char *line, const std::string &reason) {
  if (!st.myfile)
    return;
  movelog::writenotdone(*st.myfile, line, reason);
  logok(st);
}

void toobignotice(runstate &st, const files &r) {
  if (!st.console)
    return;
  std::ostream &out = *st.console;
  out << "THIS FILE IS TOO BIG KTHNX" << std::endl;
  out << r.file << " : " << r.size << std::endl;
}

void disctotals(runstate &st) {
  // 64 bits: a disc larger than 2 TiB (--size allows it) has more Kbytes than an int holds.
  st.kbyte = static_cast<long long>(std::round(st.size / 1024.0));
  st.mbyte = st.kbyte / 1024;
  st.gbyte = st.mbyte / 1024;
  for (std::ostream *out : {st.console, st.myfile})
    if (out)
      movelog::writetotals(*out, st.disc, st.size, st.kbyte, st.mbyte, st.gbyte);
  // The console alone gets the total once more; the next line end ends its line.
  if (st.console)
    *st.console << st.size;
  logok(st);
}

void finalsummary(runstate &st) {
  movelog::summary s;
  s.discs = st.disc;
  s.toobig = st.toobig;
  s.notdone = st.notmoved;
  s.skipped = st.skipped;
  s.splits = &st.splits;
  // The log keeps a folder's bytes; the console shows its name escaped.
  if (st.console) {
    s.notdonecount = st.notdonecount;
    movelog::writesummary(*st.console, s, true);
    s.notdonecount = nullptr;
  }
  if (st.myfile)
    movelog::writesummary(*st.myfile, s, false);
  logok(st);
}

namespace {

std::string bytes(double b) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(0) << b;
  return s.str();
}

} // namespace

void writeplan(std::ostream &out, const capacity &c, const discplan &plan,
               const std::vector<files> &cat, const bounds &b, const medium *media,
               double reserve) {
  // A disc's line stays within 79 columns (up to 99999 discs, 9999999 files
  // and 13-digit byte counts), so an 80-column console never wraps it.
  const int width = 26;
  out << "Plan for " << shown(c.root) << ": discs of " << bytes(c.dvd) << " bytes";
  if (media && media->sectors > 0)
    out << " (" << media->name << ", counted as mastered)";
  else if (media)
    out << " (" << media->name << ": no file over " << bytes(media->maxfile) << " bytes)";
  if (reserve > 0)
    out << ", " << bytes(reserve) << " bytes kept free on each";
  out << std::endl;
  const int discs = static_cast<int>(plan.discs.size());
  std::size_t numw = std::to_string(discs).size();
  for (const discsummary &d : plan.discs) {
    const double fill = c.dvd > 0 ? d.room / c.dvd : 0.0;
    const int bar = std::min(width, static_cast<int>(std::lround(fill * width)));
    std::ostringstream pct;
    pct << std::fixed << std::setprecision(1) << fill * 100;
    out << "Disc " << std::left << std::setw(static_cast<int>(numw)) << d.disc << std::right
        << std::setw(7) << d.files << " files " << std::setw(13) << bytes(d.bytes) << " bytes ["
        << std::string(static_cast<std::size_t>(bar), '#')
        << std::string(static_cast<std::size_t>(width - bar), '-') << "] " << pct.str() << "%"
        << std::endl;
  }
  out << "Discs: " << discs << ", at least " << b.strong
      << " (all bytes / capacity, rounded up: " << b.simple << ")" << std::endl;
  out << "Too big for any disc (left where they are): " << plan.toobig << std::endl;
  for (const planstep &s : plan.steps)
    if (s.drop)
      out << "  " << cat[s.record].file << " : " << bytes(cat[s.record].size) << std::endl;
}

void writeoptimal(std::ostream &out, int discs, int bound, bool media) {
  const char *counted = media ? " (the bound counted on the files' sectors alone)" : "";
  if (discs <= bound)
    out << "optimal: " << discs << (discs == 1 ? " disc" : " discs")
        << ", and no plan can use fewer" << counted << std::endl;
  else
    out << discs << (discs == 1 ? " disc" : " discs") << "; at least " << bound << " are needed"
        << counted << std::endl;
}

void writeunits(std::ostream &out, const planview &view, const std::vector<splitfolder> &splits) {
  if (view.depth <= 0)
    return;
  out << "Folders " << view.depth << (view.depth == 1 ? " level" : " levels")
      << " below the root kept whole: " << view.folders.size()
      << "; files on their own: " << view.singles << "; folders split: " << splits.size()
      << std::endl;
  for (const wholefolder &f : view.folders)
    out << "  on disc " << f.disc << ": " << shown(f.folder) << " (" << f.files
        << (f.files == 1 ? " file, " : " files, ") << bytes(f.bytes) << " bytes)" << std::endl;
  // Named as the summary names them: each of their files was placed on its own.
  for (const splitfolder &f : splits)
    out << movelog::splitline(escaped(f.folder), f.bytes) << std::endl;
}

void writeexcluded(std::ostream &out, const exclusions &x) {
  if (x.none())
    return;
  out << "excluded (left where they are): " << x.files << (x.files == 1 ? " file, " : " files, ")
      << x.folders << (x.folders == 1 ? " folder" : " folders") << " with all they hold"
      << std::endl;
}

void writeasides(std::ostream &out, const std::map<std::string, int> &asides, int named,
                 int emptyfolders) {
  for (const auto &a : asides) {
    out << "left out by design (" << a.first << "): " << a.second;
    if (named >= 0 && a.second > named)
      out << (named == 0
                  ? "; -v names them"
                  : "; the first " + std::to_string(named) + " are named above, -v names all");
    out << std::endl;
  }
  if (emptyfolders > 0)
    out << "empty folders (on no disc, left where they are): " << emptyfolders << std::endl;
}
