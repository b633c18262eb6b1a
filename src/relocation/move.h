// Moving one catalogued file into its disc folder below the root.
#pragma once

#include "platform/platform.h"
#include "relocation/discname.h"
#include "relocation/held.h"

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

/// Lets go of what `ctx` keeps of the disc last moved into (its folders held
/// and known), so that the disc folder can be handed on whole (renamed,
/// removed, burned) by whatever comes after it.
void letgodisc(movecontext &ctx);

/// Lets go of every folder `ctx` keeps held but the root and the target.
void letgoall(movecontext &ctx);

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
