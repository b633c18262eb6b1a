// Exclusions (--exclude, --exclude-from, --exclude-junk): entries the walk
// leaves where they are, never planned.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// The patterns a run leaves out by.
struct exclusions {
  std::vector<std::string> names; ///< shell patterns on an entry's name
  std::vector<std::string> paths; ///< shell patterns on the path below the root, '/' between names
  bool fold = false;              ///< letters match in either case (Windows)
  int files = 0;                  ///< files left out by them in this run
  int folders = 0;                ///< folders left out by them, with all they hold
  /// Returns true when no pattern is given.
  bool none() const { return names.empty() && paths.empty(); }
};

/// Adds `pattern`: one that holds a '/' (or, with `windows`, a '\', also a
/// separator there) is matched against the path below the root, any other
/// against an entry's name; a '/' at either end is dropped. With `windows`
/// letters of every script match in either case. Returns why a pattern that
/// can match nothing is refused (see `patternfault`), or "" once added.
std::string addexclusion(exclusions &x, const std::string &pattern, bool windows);

/// Adds the patterns of a pattern file's text: one a line, CR LF or LF,
/// blank lines and lines starting with '#' passed over. Returns "" or, for
/// the first pattern refused, "line N: " and why.
std::string addexclusions(exclusions &x, const std::string &text, bool windows);

/// Adds the names that systems leave in folders of their own accord:
/// Thumbs.db, desktop.ini, .DS_Store (in either case on Windows).
void addjunk(exclusions &x, bool windows);

/// Returns why `pattern` can match no name: a '[' that no ']' closes, or a
/// '\' at its end; "" for a pattern that can.
std::string patternfault(std::string_view pattern);

/// Returns true when `text` matches the shell pattern `pattern`: '*' any
/// run of characters but '/', "**" any run at all (a "**/" at the start or
/// after a '/' also none: "**/*.tmp" takes "a.tmp"), '?' one byte but '/',
/// "[...]" one of a set ("[!...]" or "[^...]" none of it, "a-z" ranges), '\'
/// takes the next character as it is; with `fold`, letters of every script
/// match in either case (as Windows' file systems fold names: each letter of
/// the Basic Multilingual Plane to its upper case, compared by character).
bool globmatch(std::string_view pattern, std::string_view text, bool fold);

/// Returns the upper case of the letter `c` as Windows' file systems fold
/// names: one letter of the Basic Multilingual Plane to one, none beyond
/// ASCII onto ASCII; any other character as it is.
char32_t foldletter(char32_t c);

/// Returns true when the entry `name`, at `rel` below the root ('/' between
/// names), is left out.
bool excluded(const exclusions &x, std::string_view rel, std::string_view name);

/// Returns a short fixed-width digest of the patterns, for a plan's
/// identity: the same patterns in the same order give the same text.
std::string exclusiontag(const exclusions &x);

/// Returns the words a plan's identity adds for the rules its patterns
/// depend on, each with its leading blank: " exclude-any-folders" for a
/// "**/" that may stand for no folder, " exclude-fold-letters" for letters
/// beyond ASCII folded; "" for none. A log made before a rule was kept
/// continues only by the rule it was made with.
std::string exclusionrules(const exclusions &x);
