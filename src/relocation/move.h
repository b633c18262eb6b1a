// Moving one catalogued file into its disc folder below the root.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/// Returns the name of disc `num`'s folder: "Disc" and its number.
std::string discname(int num);

/// Returns true when `name` is the name of a disc folder: "Disc" and a number.
bool isdiscname(std::string_view name);

/// Where a file of the root goes on disc `num`, worked out from text alone.
struct placement {
  bool ok = false;                  ///< false when `file` does not lie below `root`
  std::string newdir;               ///< the disc folder, without a trailing separator
  std::vector<std::string> folders; ///< folders to test (each ending in `sep`), parents first
  std::string destination;          ///< the file's path inside the disc folder
};

/// Returns where `file` goes on disc `num` for root `root`, paths joined with
/// `sep`: the disc folder "Disc<num>" directly in the root (also when the root
/// is a top folder such as "/" or "C:\"), then the file's folders below it.
/// A path that is not below the root, or that climbs out of it through "." or
/// "..", has no place (`ok` is false).
placement placefile(const std::string &root, std::string_view file, int num, char sep);

/// What became of one move.
struct moveresult {
  std::string destination;  ///< where the file was to go (empty when it has no place)
  std::error_code ec;       ///< empty when the file now lies at `destination`
  std::string badfolder;    ///< the first folder of the chain that could not be created
  std::error_code folderec; ///< why `badfolder` could not be created
  std::string record; ///< a line for the log after a file made (a link's, a copy's); may be empty
  std::string digest; ///< the file's SHA-256 in hex, when the bytes went through the program
  /// Returns the reason in words, the folder creation included when it failed.
  std::string reason() const;
};

/// Folders kept held from one move to the next, by their names below the
/// root (or the disc folders' base) joined with `sep`; at most `most`, the
/// half used least recently let go when it is full; and the watch that
/// tells they still stand where they were held.
struct heldfolders {
  /// A folder held and when it was last used.
  struct entry {
    platform::folder dir; ///< the folder
    std::uint64_t used;   ///< the move that last used it
  };
  std::unordered_map<std::string, entry> byname; ///< the folders held
  std::size_t most = 4096;                       ///< how many at most
  std::uint64_t clock = 0;                       ///< moves counted, for `used`
  platform::pathwatch watch;                     ///< over every level of the folders kept
  std::size_t letgone = 0; ///< folders let go for room (`most` reached), over the run
};

/// Readies `hf` to keep up to `most` folders (at least 4, at most 65536).
void holdatmost(heldfolders &hf, std::size_t most);

/// Returns what a run's held folders `a` and `b` could not keep, in words
/// for `-v`: the folders let go for room (the open-file limit) and the
/// levels that could not be watched (the user's inotify watches), each
/// resolved anew for each file since; empty when all were kept.
std::string heldfallbacks(const heldfolders &a, const heldfolders &b);

/// Readies `hf` to keep folders (none kept before stays), at most what the
/// process may hold open allows.
void startheld(heldfolders &hf);

/// Lets go of every folder `hf` keeps and starts its watch afresh.
void letgo(heldfolders &hf);

/// Returns true while every folder `hf` keeps stands where it was held;
/// otherwise lets go of them all (they may lead anywhere now).
bool stillheld(heldfolders &hf);

/// As stillheld for `a` and `b`, looked at together; true when both hold.
bool bothheld(heldfolders &a, heldfolders &b);

/// Holds the folder `rel` below `base` into `local`, unless `hf` keeps it;
/// with `keep`, keeps it when it can be watched. Returns the folder, or null
/// with the reason in `why`.
const platform::folder *heldfrom(heldfolders &hf, const platform::folder &base,
                                 const std::string &rel, platform::folder &local,
                                 std::error_code &why, bool keep = true);

/// What the moves of one run share: the root held open, from which every
/// folder of every move is resolved (never through a link); and what earlier
/// moves of the run found. Where a held folder keeps its path or can be
/// watched (platform::pathwatch) the folders of earlier moves are used again
/// while held and unchanged; elsewhere every folder is resolved anew for each
/// move (a folder held from an earlier move could have been moved out of the
/// root meanwhile). The names of the disc folders made are kept, so that
/// each level of a disc folder's chain is made once, from the deepest that
/// stands.
struct movecontext {
  platform::folder root;   ///< the root, held for the whole run
  platform::folder target; ///< where the disc folders go (--copy-to); not held: the root
  heldfolders sources;     ///< the files' own folders, held (where kept)
  heldfolders discs;       ///< folders of the current disc, held (where kept)
  int disc = 0;            ///< the disc of the last move
  std::unordered_set<std::string> made; ///< the current disc's folders that stood or were made
};

/// Returns where the disc folders of `ctx` go: the target (--copy-to), or
/// the root.
inline const platform::folder &discbase(const movecontext &ctx) {
  return ctx.target.held() ? ctx.target : ctx.root;
}

/// Readies `ctx` for the moves of a run: holds the working directory, which
/// is the root once the run stands in it.
std::error_code startmoves(movecontext &ctx);

/// Returns the folder `rel` held in `hf` (and counts it used), or null.
const platform::folder *findheld(heldfolders &hf, const std::string &rel);

/// Keeps `dir` held in `hf` as `rel`, letting go of the half of the folders
/// used least recently when `hf` is full; returns where it is kept.
const platform::folder *keepheld(heldfolders &hf, const std::string &rel, platform::folder dir);

/// Lets go of what `ctx` keeps of the disc last moved into (its folders held
/// and known), so that the disc folder can be handed on whole (renamed,
/// removed, burned) by whatever comes after it.
void letgodisc(movecontext &ctx);

/// Lets go of every folder `ctx` keeps held but the root and the target.
void letgoall(movecontext &ctx);

/// Returns true when `name` in `parent` is a folder (never a link to one),
/// which is then held in `out`; otherwise `why` tells what stands there.
bool PathExits(const platform::folder &parent, const std::string &name, platform::folder &out,
               std::error_code &why);

/// Holds the folder `names` (one name a level, parents first; none for
/// `base` itself) below `base`, in one step when it stands, otherwise level
/// by level with `PathExits`, creating the missing levels when `create`;
/// never through a link. Returns names.size(), or the index of the level
/// that failed (0 when, without `create`, the chain is not there) and `why`.
std::size_t holdchain(const platform::folder &base, const std::vector<std::string> &names,
                      bool create, platform::folder &out, std::error_code &why);

/// Moves `file` (catalogued with `size` bytes) into the disc folder of disc
/// `num` below `curdir`, creating the missing folders of the chain one level
/// at a time. Every folder, the source's and the destination's, is resolved
/// from the root held in `ctx` and never through a link; the file is
/// measured again at its move and stays when its size changed; nothing is
/// ever replaced. Returns the outcome; a file that did not move stays where
/// it was.
moveresult movefilezomg(std::string file, int num, double size, movecontext &ctx);

/// What is done with one file once its folders are held: `from` holds its
/// own folder, `to` its folder in the disc folder; both call it `name`.
using fileaction = std::function<std::error_code(
    const platform::folder &from, const std::string &name, const platform::folder &to,
    std::int64_t size, std::string &record)>;

/// As movefilezomg, but what is done with the file is `act` (a move, a hard
/// link, a copy), and the disc folders lie in `ctx.target` when it is held.
/// `act` may set the log record line of the file it made.
moveresult placeinto(const std::string &file, int num, double size, movecontext &ctx,
                     const fileaction &act);
