// The command line: which run the words ask for, and the dispatch to it.
#pragma once

/// Runs the program for the command line `argv` and returns the exit status:
/// the classic run for one folder and no option, otherwise the options'
/// run (--help, --version, --undo, a dry run, a planned split). Started from
/// its icon on Windows, it waits for a key before its window closes.
int dispatch(int argc, char **argv);
