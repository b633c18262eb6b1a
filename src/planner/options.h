// The command line beyond one folder: options, their values, help and version.
#pragma once

#include <ostream>
#include <string>

/// What the command line asks for.
struct options {
  bool help = false;                  ///< --help
  bool version = false;               ///< --version
  bool dryrun = false;                ///< --dry-run / -n: plan and show, touch nothing
  bool list = false;                  ///< --list: the dry run also lists every file per disc
  double size = 4693641820.0;         ///< capacity of one disc in bytes
  std::string media;                  ///< --media NAME, empty for raw sizes
  std::string undo;                   ///< --undo FOLDER
  std::string pack = "largest-first"; ///< --pack NAME
  std::string folder;                 ///< the folder to split
  std::string error;                  ///< why the command line is refused, empty when it is fine
};

/// Returns true when the command line holds an option, that is a word that
/// starts with '-' (a lone "-" is a folder name).
bool hasoptions(int argc, char **argv);

/// Parses the command line (options first, "--" ends them) into options;
/// sets `error` for an unknown option, a missing or bad value, or a wrong
/// number of folders.
options parseoptions(int argc, char **argv);

/// Parses a capacity such as "4693641820", "700M" or "25G" (powers of 1024);
/// returns false for zero, negative, non-numeric or out-of-range values.
bool parsesize(const std::string &text, double &bytes);

/// Writes the help text.
void writehelp(std::ostream &out);

/// Returns the program's version.
const char *versiontext();

/// The usage text of the run with one folder.
inline constexpr const char *usagetext =
    "usage: program <PATH> \n(or drag and drop the folder u want onto me)\n";
