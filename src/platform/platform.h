// The thin layer over the operating system and its runtime library, all of
// it: files and folders, the move log, the console. Each concern has its own
// header; this one brings them together for the rest of the program.
//
// Exactly one system is built: the linux*.cpp files (with dirlisting.cpp,
// the runtime's folder listing) or the windows*.cpp files. wintext.cpp and
// workdir.cpp, the Windows layer's text, paths and working folder as plain
// code, and textfile.cpp, the one reader of text files, are built and tested
// on both.
#pragma once

#include "platform/console.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/hash.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/textfile.h"
