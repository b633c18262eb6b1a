// The runs that leave the originals where they are: hard links in the root's
// disc folders (--link), or copies into another folder's (--copy-to DIR),
// optionally of some discs only (--discs K-M). They share the classic run's
// walk, plan, texts and log writer; only what is done with a taken file,
// and where the log lives, differ.
#pragma once

#include "planner/movelog.h"
#include "planner/run.h"
#include "platform/platform.h"
#include "relocation/move.h"

#include <ostream>
#include <set>
#include <string>

/// Returns the options that shape the plan, as a link or copy log's header
/// records them ("size 4693641820 pack largest-first", "media dvd+r pack
/// fewest"): a later run continues a log only with the same.
std::string plantext(const runrequest &req);

/// Parses the value of --discs: "K-M" or a single "K", discs counted from 1,
/// K not above M. Returns false for anything else.
bool parsediscs(const std::string &text, int &first, int &last);

/// Returns the disc folder names ("Disc2") in which the link log `text` of
/// the root records a link, so that the walk leaves them out; empty for any
/// other log.
std::set<std::string> linkeddiscs(const std::string &text);

/// Returns how many files that the log `r`, lying in `logdir`, records as
/// made (moved, linked, copied) still stand in its disc folders there.
int stillmade(const movelog::logread &r, const platform::folder &logdir);

/// Writes what a dry run of `req` should know before its plan: for --link,
/// that the root's file system (tried with one link in `root`) cannot hold
/// hard links.
void previewnotes(std::ostream &out, const runrequest &req, const platform::folder &root);

/// Makes the links or copies that `req` asks for (its mode is link or copy),
/// for the root in `curdir`, held in `mc.root`. Opens and locks the log (the
/// root's for links, DIR's for copies), continues it when it is this run's
/// own (same mode, root and plan) and refuses another one that still has
/// files in its disc folders; walks, plans, checks the room in DIR, then
/// makes every taken file of the discs asked for. Returns the exit status as
/// split does.
int makediscs(const runrequest &req, movecontext &mc);
