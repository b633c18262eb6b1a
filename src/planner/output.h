// Every text the planner writes on the console and in the move log.
#pragma once

#include "common/common.h"
#include "planner/state.h"

#include <string>

/// Writes the header of disc `st.disc` to the console and the move log.
void discheader(runstate &st);

/// Sets `st.percent` for the file just counted and, every 51st taken file,
/// clears the console and shows the progress (with a joke line once drawn).
void refreshcheck(runstate &st);

/// Writes the move log's line for taken record `r`.
void logline(runstate &st, const files &r);

/// Writes the move log's "not moved" line after a failed move's log line.
void notmovedline(runstate &st, const std::string &reason);

/// Names dropped record `r` on the console as too big for any disc.
void toobignotice(runstate &st, const files &r);

/// Computes kbyte, mbyte and gbyte of the disc total and writes the totals.
void disctotals(runstate &st);

/// Writes the final summary to the console, then to the move log.
void finalsummary(runstate &st);

/// Returns true while every write to the move log has succeeded so far.
bool logok(runstate &st);
