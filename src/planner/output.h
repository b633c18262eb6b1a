// Every text the planner writes on the console and in the move log.
#pragma once

#include "common/common.h"
#include "exclude/exclude.h"
#include "plan/media.h"
#include "plan/plan.h"
#include "planner/state.h"
#include "units/units.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

/// Writes the header of disc `st.disc` to the console and the move log.
void discheader(runstate &st);

/// Sets `st.percent` for the file just counted and, every 51st taken file,
/// clears the console and shows the progress (with a joke line once drawn).
void refreshcheck(runstate &st);

/// Ends the frames of a run with options at its count (100 percent), once
/// every disc is filled; nothing for the classic run or without a console.
void finalframe(runstate &st);

/// Writes the move log's line for taken record `r`.
void logline(runstate &st, const files &r);

/// Writes the log's line `line` ("not moved: " when null) with `reason`
/// after the log line of a file that was not made.
void notmovedline(runstate &st, const char *line, const std::string &reason);

/// Names dropped record `r` on the console as too big for any disc.
void toobignotice(runstate &st, const files &r);

/// Computes kbyte, mbyte and gbyte of the disc total and writes the totals.
void disctotals(runstate &st);

/// Writes the final summary to the console, then to the move log.
void finalsummary(runstate &st);

/// Returns true while every write to the move log has succeeded so far.
bool logok(runstate &st);

/// Writes the preview of `plan`, made with `c` for the sorted catalogue
/// `cat` on the medium `media` (null for raw sizes): one line per disc with
/// its file count, bytes and a fill bar, the disc count beside the lower
/// bounds `b`, then the files too big for any disc; `reserve` is the room
/// kept free on each disc besides.
void writeplan(std::ostream &out, const capacity &c, const discplan &plan,
               const std::vector<files> &cat, const bounds &b, const medium *media,
               double reserve = 0.0);

/// Writes what the packer proved of `discs` discs against the best lower
/// bound `bound` (with `media`, counted on the files' sectors alone):
/// "optimal" when no plan can use fewer, else both numbers.
void writeoptimal(std::ostream &out, int discs, int bound, bool media);

/// Writes the preview's lines about folders kept whole (nothing with depth
/// 0): how many units there are, each folder kept whole with its disc, and
/// every folder that had to be split.
void writeunits(std::ostream &out, const planview &view, const std::vector<splitfolder> &splits);

/// Writes how many entries the walk left out by design, per reason
/// (`asides`), saying where only the first `named` of a reason were named
/// (-1: all were); then how many empty folders stay where they are.
void writeasides(std::ostream &out, const std::map<std::string, int> &asides, int named,
                 int emptyfolders);

/// Writes what the patterns `x` left where it is, when any were given.
void writeexcluded(std::ostream &out, const exclusions &x);
