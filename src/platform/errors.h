// The system's own error reasons, next to the operating system's. They travel
// as std::error_code like every other failure, so callers print ec.message().
#pragma once

#include <system_error>

/// Reasons that discmix itself gives for leaving an entry or a file alone.
enum class discmixerr {
  symlink_skipped = 1, ///< a symbolic link: never followed, never catalogued
  not_regular,         ///< a FIFO, socket or device: never opened
  not_below_root,      ///< a path that does not start with the root and a separator
  name_has_line_break, ///< a name the move log could not hold on one line
  empty_separator,     ///< explode was given an empty separator
  changed,             ///< a file whose size differs from the one catalogued
  log_is_link,         ///< the move log's name is a link
  log_has_links,       ///< the move log has other names (hard links)
  log_locked,          ///< another process holds the move log's lock
  log_not_regular,     ///< the move log's name is a FIFO, device, folder...
  copy_differs,        ///< a copy read back differs from its source (--verify)
  in_use,              ///< another program holds the file open without sharing it
  not_unicode,         ///< a path that is not UTF-8 text where the system names files in Unicode
  name_replaced,       ///< a listed name holding U+FFFD, which may stand for bytes not shown
  name_not_windows,    ///< a listed name that Windows cannot hold (a Unix name under Wine)
  log_in_use,          ///< another program (no discmix) holds the log open without sharing it
  name_case_twin,      ///< a listed name that another of its folder equals but for case
  part_missing,        ///< a part of a file cut into parts whose earlier part was not made
  parts_differ,        ///< parts joined back whose digest is not the whole file's
  folder_moved,        ///< a folder held for a while that no longer stands where it was
  cut_changed,         ///< a file cut into parts that changed since its earlier parts were made
  changed_while_cut,   ///< a file cut into parts whose bytes changed while its parts were made
};

/// Returns the category of discmix's own reasons ("discmix").
const std::error_category &discmixcategory();

/// Makes a std::error_code from one of discmix's own reasons.
std::error_code make_error_code(discmixerr e);

template <> struct std::is_error_code_enum<discmixerr> : std::true_type {};
