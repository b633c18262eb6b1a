// The run sequence: argument, walk, move log, sort, discs, summary.
#pragma once

#include "common/common.h"

/// Returns true when `a` is strictly larger than `b`: the catalogue's order, largest first.
bool cmp(const files &a, const files &b);

/// Sorts the catalogue `v` with `cmp`, largest first.
void sortcatalogue();

/// Runs the whole program on `argv[1]` and returns the exit status: 0 when
/// every taken file moved, 1 for a wrong argument count, a root that cannot be
/// entered or a move log that cannot be made, 2 when a file could not be
/// moved or the move log could not be written.
int run(int argc, char **argv);
