// Splitting a text at a separator.
#pragma once

#include <string>
#include <vector>

/// Returns the non-empty pieces of `s` between occurrences of `e`, in order
/// (occurrences taken leftmost first, never overlapping). An empty `e` gives
/// an empty list at once.
std::vector<std::string> explode(std::string s, std::string e);
