// The move log's format, owned here alone: every text that the run writes
// into discmix_log.txt, and the reader that tells its lines apart again.
#pragma once

#include "common/splitfolder.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace movelog {

/// Returns the path of the log `logname` in the folder `dir`.
std::string logpath(const std::string &dir);

/// Says on standard error that another discmix is working on `where` (its
/// log is locked); returns 1, the status of a run that touched nothing.
int anotherdiscmix(const std::string &where);

/// Says on standard error that the log `what` ("move log", "log") at
/// `logpath` is open in another program; returns 1.
int heldopen(const char *what, const std::string &logpath);

/// "Disc N:" starts a disc; "Disc N Bytes= X" is its first total line.
inline constexpr const char *discword = "Disc ";
/// Ends a disc header.
inline constexpr const char *discend = ":";
/// Between the fields of a file line: "PATH : SIZE : COUNT".
inline constexpr const char *fieldsep = " : ";
/// The disc total's line: "Disc N Bytes= X".
inline constexpr const char *bytes = " Bytes= ";
/// The disc total in units of 1024, 1024^2, 1024^3 bytes.
inline constexpr const char *kbytes = "Kbytes= ";
inline constexpr const char *mbytes = "Mbytes= ";
inline constexpr const char *gbytes = "Gbytes= ";
/// The final summary.
inline constexpr const char *discsused = "Discs used :";
inline constexpr const char *leftover = "left over (this is a problem if there is something...): ";
/// Follows the file line of a file that stayed where it was.
inline constexpr const char *notmoved = "not moved: ";
/// Follow the file line of a file that a link run or a copy run did not make.
inline constexpr const char *notlinked = "not linked: ";
inline constexpr const char *notcopied = "not copied: ";
/// The first line of a link log and of a copy log ("discmix link log; plan:
/// PLAN; root: ROOT"): a move log has none.
inline constexpr const char *linkheader = "discmix link log; ";
inline constexpr const char *copyheader = "discmix copy log; ";
/// Between the header's parts: the plan's options, then the root.
inline constexpr const char *planword = "plan: ";
inline constexpr const char *rootword = "; root: ";
/// Follows the file line of a file that is now linked: "linked: DEVICE ID",
/// the identity of the file, which the link and the original share.
inline constexpr const char *linked = "linked: ";
/// Follows the file line of a file that is now copied: "copied: BYTES MTIME
/// DEVICE ID", the copy's size and modification time as read back from the
/// target after the copy (nanoseconds since 1970; a time beyond what they
/// hold, some 292 years either way, as SECONDS.NNNNNNNNN), and the identity
/// of its original (an older build wrote the first two alone). Copies made
/// in groups get it once written and measured under their temporary names,
/// before their group is flushed and renamed into place: a copy recorded so
/// may still stand under its temporary, which undo and the next run remove.
inline constexpr const char *copied = "copied: ";
/// Follows the file line of a file being copied, before its temporary file
/// is made: "temporary: NAME", the temporary's name in the file's folder on
/// its disc, so that one a killed run left is known as the run's own.
inline constexpr const char *temporary = "temporary: ";
/// Names an empty folder taken along onto the disc of the lines before it
/// (--empty-folders): "empty folder: PATH", its full path before the run.
inline constexpr const char *emptyfolderword = "empty folder: ";
/// Follows the file line of a file now on its disc, or that file's own
/// record line, in a run with --manifest: "sha256: HEX", the digest of the
/// file as it lies there.
inline constexpr const char *sha256 = "sha256: ";
/// Written in a run with --manifest before each manifest file of a disc is
/// made, after the disc's totals: "manifest: HEX NAME", the file's digest
/// and its name in the disc folder.
inline constexpr const char *manifestword = "manifest: ";
/// Follows the file line of a part of a file cut into parts (--span), before
/// the part is made: "part: K N OFFSET LENGTH BYTES HEX", the part's number
/// of N, where it starts in the whole file and how long it is, and the whole
/// file's size and digest. The whole file's path is the part's without its
/// ".partKK" (undo joins the parts back into it).
inline constexpr const char *partword = "part: ";
/// Written in a link log before the run tries whether the root's file system
/// takes hard links: "link test: NAME NAME2", the file the test makes in the
/// root and the second name it gives it, both removed again at once. A run
/// killed meanwhile leaves them: they are no part of the tree, and the next
/// run removes them.
inline constexpr const char *linktestword = "link test: ";
/// Names the set of discs that a run with --manifest makes (its first
/// run's own token, which every disc's description tells as "set: ID"):
/// "set: ID", written once, before the first manifest line of the run that
/// made the token; a continuation reuses it.
inline constexpr const char *setword = "set: ";
/// Follows the "part:" line of the last part that a move makes of a file
/// cut into parts, before that part is made (and so before the whole file
/// goes): "metadata: KEY=VALUE ...", what the file was besides its bytes,
/// which undo gives the file it joins. Linux: "uid=N gid=N mode=OCTAL
/// atime=T mtime=T" and "xattr=NAME:VALUE" for each extended attribute, its
/// name and value hex-encoded; Windows: "attributes=0xHEX created=T atime=T
/// mtime=T". Times as a "copied" line writes them.
inline constexpr const char *metaword = "metadata: ";
/// Written by a move that made every part of a file cut into parts and then
/// kept the file where it was, because it changed while it was cut:
/// "stayed: PATH", the file's full path. Only with it does undo know that the
/// file at that place is the one the parts were cut from, changed, and the
/// parts no longer the only copy of what was cut.
inline constexpr const char *stayedword = "stayed: ";
/// The summary's count of files that stayed in place.
inline constexpr const char *notmovedcount = "not moved (still in place): ";
/// The summary's count of entries the walk left out because of an error.
inline constexpr const char *skippedcount = "skipped because of an error: ";
/// The summary's line for a folder too big to stay whole: "split: FOLDER (N bytes)".
inline constexpr const char *split = "split: ";
/// Ends a "split:" line after its byte count.
inline constexpr const char *splitend = " bytes)";

/// Returns the summary's line (no line end) for the folder `folder` of
/// `size` bytes that could not stay whole on one disc.
std::string splitline(const std::string &folder, double size);

/// Writes a disc's header line, "Disc N:".
void writeheader(std::ostream &out, int disc);

/// Writes a taken file's line, "PATH : SIZE : COUNT", the path's bytes as
/// they are.
void writefile(std::ostream &out, std::string_view path, double size, int count);

/// Writes the line `line` ("not moved: " when null) and `reason`, after the
/// line of a file that was not made.
void writenotdone(std::ostream &out, const char *line, const std::string &reason);

/// Writes a disc's totals: a blank line before them, "Disc N Bytes= X" and
/// the total in units of 1024, 1024^2 and 1024^3 bytes. The console shows
/// the same lines.
void writetotals(std::ostream &out, int disc, double size, long long kbyte, long long mbyte,
                 long long gbyte);

/// The counts of the final summary.
struct summary {
  int discs = 0;   ///< discs used
  int toobig = 0;  ///< files left over, too big for any disc
  int notdone = 0; ///< taken files that were not made
  int skipped = 0; ///< entries the walk left out because of an error
  const std::vector<splitfolder> *splits = nullptr; ///< folders too big to stay whole
  /// The words before `notdone`'s count; null for the log's own (a later
  /// run reads them back): "not moved (still in place): ".
  const char *notdonecount = nullptr;
};

/// Writes the final summary, a blank line before it; the console shows the
/// same lines, with each split folder's name escaped when `forconsole`.
void writesummary(std::ostream &out, const summary &s, bool forconsole);

/// What a log records: moves (no header), hard links, or copies.
enum class logmode { move, link, copy };

/// Returns the header line (without its line end) of a link or copy log of
/// `root`, planned with the options `plan`.
std::string headerline(logmode mode, const std::string &plan, const std::string &root);

/// Returns the record line (without its line end) of a file now linked, with
/// the identity it shares with its original.
std::string linkedline(std::uint64_t device, std::uint64_t id);

/// Returns the record line (without its line end) of a file now copied, with
/// the copy's size and modification time as read back, and the identity of
/// its original.
std::string copiedline(std::int64_t size, const platform::filetime &mtime, std::uint64_t device,
                       std::uint64_t id);

/// Returns the record line (without its line end) of a file's digest.
std::string digestline(const std::string &hex);

/// Returns the line (without its line end) of a manifest file about to be
/// written in the disc folder, with its digest.
std::string manifestline(const std::string &hex, const std::string &name);

/// Returns the line (without its line end) of what a file cut into parts is
/// besides its bytes.
std::string metaline(const platform::filemeta &m);

/// Reads the fields of a "metadata" line (the text after "metadata: ") into
/// `out`; false for a text that is not one.
bool parsemeta(std::string_view text, platform::filemeta &out);

/// Returns the line (without its line end) that names the set `id`.
std::string setline(const std::string &id);

/// A part of a file cut into parts, as its "part:" line records it.
struct partof {
  int index = 0;           ///< its number, 1 for the first
  int count = 0;           ///< how many parts the file has; 0: the line is no part
  std::int64_t offset = 0; ///< where it starts in the whole file
  std::int64_t length = 0; ///< its bytes
  std::int64_t whole = 0;  ///< the whole file's size
  std::string hex;         ///< the whole file's digest, 64 hex digits
};

/// Returns the line (without its line end) of the part `p`.
std::string partline(const partof &p);

/// Returns the line (without its line end) that says the file cut into parts
/// at the full path `path` stayed in place after its last part.
std::string stayedline(const std::string &path);

/// Returns the line (without its line end) that names the temporary file
/// `name` of a copy before it is made.
std::string templine(const std::string &name);

/// Returns the line (without its line end) that names the two files `name`
/// and `name2` of a link test before it makes them.
std::string linktestline(const std::string &name, const std::string &name2);

/// Returns the line (without its line end) of the empty folder at the full
/// path `path`, taken along.
std::string emptyfolderline(const std::string &path);

/// What kind of line of a move log a line is.
enum class kind {
  blank,          ///< an empty line
  discheader,     ///< "Disc N:"
  file,           ///< "PATH : SIZE : COUNT": a taken file
  notdone,        ///< "not moved: REASON": the file of the line before stayed
  total,          ///< "Disc N Bytes= X", "Kbytes= N", "Mbytes= N", "Gbytes= N"
  summary,        ///< "Discs used :N", "left over (...): N", "not moved (still in place): N",
                  ///< "skipped because of an error: N",
                  ///< "split: FOLDER (N bytes)" (then `path` and `size` are set)
  header,         ///< "discmix link log; plan: PLAN; root: ROOT" (or copy log)
  linkrecord,     ///< "linked: DEVICE ID"
  copyrecord,     ///< "copied: BYTES MTIME DEVICE ID" (or "copied: BYTES MTIME")
  temprecord,     ///< "temporary: NAME" (then `path` is the name)
  digestrecord,   ///< "sha256: HEX" (then `reason` is the digest)
  manifestrecord, ///< "manifest: HEX NAME" (then `reason` is the digest, `path` the name)
  partrecord,     ///< "part: K N OFFSET LENGTH BYTES HEX" (then `part` is set)
  folder,         ///< "empty folder: PATH" (then `path` is the folder's full path)
  linktest,       ///< "link test: NAME NAME2" (then `path` is NAME, `reason` NAME2)
  setrecord,      ///< "set: ID" (then `reason` is the set's identity)
  metarecord,     ///< "metadata: KEY=VALUE ..." (then `reason` is the text after "metadata: ")
  stayedrecord,   ///< "stayed: PATH" (then `path` is the file's full path)
  unknown,        ///< anything else
};

/// One line of a move log, taken apart.
struct entry {
  movelog::kind kind = kind::unknown;
  int disc = 0;       ///< the disc number of a disc header
  std::string path;   ///< the full path of a file line, the folder of a "split:" line
  double size = 0.0;  ///< the size field of a file line, the bytes of a "split:" line
  long count = 0;     ///< the count field of a file line
  std::string reason; ///< the reason of a "not moved" (or "not linked", "not copied") line
  logmode mode = logmode::move;   ///< what a header's log records
  std::string plan;               ///< a header's plan options
  std::string root;               ///< a header's root
  std::uint64_t device = 0;       ///< a "linked" line's device
  std::uint64_t id = 0;           ///< a "linked" line's file number
  std::int64_t bytes = 0;         ///< a "copied" line's size
  platform::filetime mtime;       ///< a "copied" line's modification time
  bool origin = false;            ///< a "copied" line names its original's identity
  std::uint64_t origindevice = 0; ///< the original's device, of a "copied" line
  std::uint64_t originid = 0;     ///< the original's file number, of a "copied" line
  partof part;                    ///< a "part" line's part
};

/// Takes one line of a move log apart (its line end already removed; a
/// carriage return left by a Windows line end is ignored). A file line is
/// split from the right, because a path may hold " : " itself; numbers are
/// range-checked, so a disc number that does not fit an int is unknown.
entry parselogline(std::string_view line);

/// A file the log shows as moved.
struct moved {
  std::string file;               ///< where it was before the run (full path)
  int disc = 0;                   ///< the disc it went to
  int line = 0;                   ///< its line number in the log
  long count = 0;                 ///< the count field of its line (its place in the plan)
  bool recorded = false;          ///< a "linked" or "copied" line follows it
  std::uint64_t device = 0;       ///< of a "linked" line: the identity it shares
  std::uint64_t id = 0;           ///< of a "linked" line
  std::int64_t bytes = 0;         ///< of a "copied" line: the copy's size as read back
  platform::filetime mtime;       ///< of a "copied" line: its modification time as read back
  bool origin = false;            ///< of a "copied" line: the original's identity is known
  std::uint64_t origindevice = 0; ///< of a "copied" line: the original's device
  std::uint64_t originid = 0;     ///< of a "copied" line: the original's file number
  std::string digest;             ///< of a "sha256" line: the file's digest; empty without one
  partof part;                    ///< of a "part" line: the part of a file it is (--span)
  std::string meta; ///< of a "metadata" line: its fields (parsemeta reads them); empty without
};

/// A manifest file that a log records as written into a disc folder.
struct manifestfile {
  int disc = 0;     ///< its disc
  std::string name; ///< its name in the disc folder
  std::string hex;  ///< its digest as written
  int line = 0;     ///< its line in the log
};

/// An empty folder the log shows as taken along.
struct movedfolder {
  std::string path; ///< where it was before the run (full path)
  int disc = 0;     ///< the disc it went to
  int line = 0;     ///< its line number in the log
};

/// A temporary file that a copy log names: one its run made, and may have
/// left behind when it was killed.
struct temporaryfile {
  std::string file; ///< the file it was a copy of (full path)
  int disc = 0;     ///< its disc
  std::string name; ///< its name, in the file's folder on that disc
  int line = 0;     ///< the line of the file it was a copy of
};

/// What a whole move log says.
struct logread {
  std::vector<moved> moves; ///< every file the log shows as moved, in the order of the log
  std::string problem;      ///< why it cannot be read whole: its first bad line; empty when it can
  bool ours = false;        ///< its first line that is not blank is a line of a log
  std::vector<int> unreadable; ///< the numbers of the lines that are no lines of a log
  /// The temporary file each copy may have left: the last one named after
  /// its file line (the names before it were taken by other files, and the
  /// run passed them by).
  std::vector<temporaryfile> temps;
  std::vector<movedfolder> folders; ///< the empty folders taken along, in the order of the log
  /// The files that a "not moved" line follows: the folders of their places
  /// on the discs may have been made for them all the same.
  std::vector<moved> undone;
  std::vector<manifestfile> manifests; ///< the manifest files written, in the order of the log
  logmode mode = logmode::move;        ///< what the log records (its header; move without one)
  std::string plan;                    ///< the header's plan options (link and copy logs)
  std::string root;                    ///< the header's root (link and copy logs)
  /// Of a link log: the files in the root that its last link test named
  /// (none, or two), which a killed run may have left.
  std::vector<std::string> linktests;
  std::string set; ///< the set's identity its "set:" line names; empty without one
  /// The files cut into parts that a move kept in place after their last
  /// part ("stayed:" lines), by their full paths.
  std::vector<std::string> stayed;
};

/// Reads a whole move, link or copy log: every file line that no "not moved"
/// (or "not linked", "not copied") line follows is a move (a link, a copy).
/// A link or copy log starts with its header line; its "linked" and
/// "copied" lines belong to the file line just before them. A last line cut short by a killed run
/// counts as no move, and an empty log records no move. Sets `problem` for a log that does not
/// start with a disc header or holds a line that is not one of a move log. The
/// lines after a bad one are read all the same (a note someone added, say),
/// so that what a log of ours records is never lost to one line; a first
/// line that is no line of a log, followed by a disc header or a header, is
/// such a note too, and the log is ours. `text` is as platform::decodetext
/// gives it (a carriage return before a line end is passed over all the same).
logread readmoves(const std::string &text);

/// Returns true when the log `text` is a link or copy log: its first line
/// that is not blank is a header, or that line is a note (no line of a log)
/// and the header follows it, as readmoves takes them.
bool headedlog(const std::string &text);

/// Reads a log as readmoves(text) does, but keeps no move: each is handed to
/// `keep` in the order of the log once it is known whole (its record lines
/// read, no "not moved" line after it), with its path as the bytes of `text`
/// that hold it, and `moves` stays empty.
logread readmoves(const std::string &text,
                  const std::function<void(const moved &, std::string_view)> &keep);

/// The stream buffer of the move log: what the streams write goes into the
/// open log at every flush (every line end), so the log is complete up to its
/// last finished line at any moment. A failed write fails the stream.
class logbuf : public std::streambuf {
public:
  /// Writes into `log`, which must stay open while the buffer is used.
  explicit logbuf(platform::logfile &log) : log_(log) {}

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char *s, std::streamsize n) override;
  int sync() override;

private:
  platform::logfile &log_;
  std::string pending_;
};

} // namespace movelog
