// Taking a run back: every moved file back where it came from.
#pragma once

#include <string>

/// Reads the move log in `folder` and moves every file it shows as moved back
/// to its old place (last move first), creating folders on the way and never
/// replacing a file; then removes the folders of the disc folders that the
/// restored files left empty (a folder that holds anything stays). Returns 0 when every file came
/// back, 2 when some did not (each is named with its reason), 1 when the folder or its log cannot
/// be used (then nothing is touched). With `eachfile`, every file taken back
/// is named on standard output.
int undo(const std::string &folder, bool eachfile = true);
