// What a run with options shows while it runs: on a terminal one status
// line written again in place, at most ten times a second; elsewhere (and
// for copies on a terminal too) one line per finished disc.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

/// One disc of the copies: how many of its files there are and how far.
struct discprogress {
  int files = 0;          ///< files the plan puts on it (of the discs asked for)
  int handled = 0;        ///< of those: copied, already there, or failed
  int copied = 0;         ///< copied by this run
  int already = 0;        ///< already there from an earlier run
  int failed = 0;         ///< not copied
  std::int64_t bytes = 0; ///< bytes of the files copied by this run
};

/// The progress of a copy run.
struct progress {
  std::ostream *out = nullptr;       ///< where it goes; null for nothing
  bool live = false;                 ///< a terminal: the status line is shown
  int width = 80;                    ///< the terminal's width
  std::string target;                ///< where the disc folders are, for the disc lines
  const char *verb = "copied";       ///< what the disc lines say was done with the files
  std::map<int, discprogress> discs; ///< the discs asked for
  int files = 0;                     ///< files to copy in all (already there left out)
  int filesdone = 0;                 ///< of those: handled so far
  std::int64_t bytes = 0;            ///< bytes to copy in all
  std::int64_t bytesdone = 0;        ///< bytes copied so far
  int disc = 0;                      ///< the disc being made
  std::string current;               ///< the file being copied
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point shown; ///< when the status line was last written
  bool drawn = false;                          ///< a status line stands on the terminal
  /// A point of the run (seconds since the start, files and bytes done then)
  /// from which the rate is measured.
  struct sample {
    double at = 0;
    int files = 0;
    std::int64_t bytes = 0;
  };
  sample older, newer; ///< the rate is measured since `older`, a few seconds back
};

/// Starts the clock of `p`.
void startprogress(progress &p);

/// A file of disc `disc` starts being copied.
void filestarts(progress &p, int disc, const std::string &file);

/// `n` more bytes were copied.
void bytescopied(progress &p, std::int64_t n);

/// A file of disc `disc` with `size` bytes is handled: copied (`ok`), failed,
/// or found already there (`already`); a disc whose files are all handled gets its line.
void filehandled(progress &p, int disc, bool ok, bool already, std::int64_t size);

/// Takes the status line off the terminal, so that another line can go
/// there; the next update writes it again.
void aside(progress &p);

/// Ends the run's progress: the status line is written a last time and
/// stays, and every disc asked for that has no line yet gets one.
void endprogress(progress &p);

/// Returns the status line for `p` at `elapsed` seconds, cut to `width`
/// characters: disc, files and bytes done of their totals, the rate since
/// `p.older`, the time left (the longer of what the files left and the
/// bytes left take at their rates), and the file being handled.
std::string statusline(const progress &p, double elapsed, int width);

/// Returns the line of a finished disc, whose files were `verb` ("copied").
std::string discline(int disc, const discprogress &d, const std::string &target,
                     const char *verb = "copied");
