#include "platform/errors.h"

#include <string>

namespace {

struct discmixcategoryimpl final : std::error_category {
  const char *name() const noexcept override { return "discmix"; }
  std::string message(int c) const override {
    switch (static_cast<discmixerr>(c)) {
    case discmixerr::symlink_skipped:
      return "is a symbolic link (links are not followed)";
    case discmixerr::not_regular:
      return "is neither a regular file nor a folder";
    case discmixerr::not_below_root:
      return "does not lie below the root folder";
    case discmixerr::name_has_line_break:
      return "its name holds a line break, which the move log cannot record";
    case discmixerr::empty_separator:
      return "empty separator";
    case discmixerr::changed:
      return "changed since it was catalogued";
    case discmixerr::log_is_link:
      return "it is a symbolic link";
    case discmixerr::log_has_links:
      return "it has other names (hard links), which would be emptied too";
    case discmixerr::log_locked:
      return "another discmix holds it";
    case discmixerr::log_not_regular:
      return "it is not a regular file";
    case discmixerr::copy_differs:
      return "the copy read back differs from the original";
    case discmixerr::in_use:
      return "in use by another program";
    case discmixerr::not_unicode:
      return "its name is not UTF-8 text, which Windows cannot name a file with";
    case discmixerr::name_replaced:
      return "its name holds the replacement character U+FFFD, which may stand for bytes the "
             "system could not show; moved, it could come back under another name";
    case discmixerr::name_not_windows:
      return "its name cannot exist on Windows";
    case discmixerr::name_case_twin:
      return "another name in its folder differs from it in case alone, and Windows takes them "
             "as one name";
    case discmixerr::log_in_use:
      return "it is open in another program";
    case discmixerr::part_missing:
      return "another part of its file could not be made, so the file stays whole";
    case discmixerr::parts_differ:
      return "its parts joined do not give the digest the log recorded for the whole file";
    case discmixerr::folder_moved:
      return "its folder was moved or replaced meanwhile, and it was left there";
    case discmixerr::cut_changed:
      return "its file changed since its earlier parts were made, and no part of another "
             "version joins them";
    case discmixerr::changed_while_cut:
      return "its file changed while it was cut, and its parts were removed";
    }
    return "unknown discmix error";
  }
};

} // namespace

const std::error_category &discmixcategory() {
  static const discmixcategoryimpl category;
  return category;
}

std::error_code make_error_code(discmixerr e) {
  return {static_cast<int>(e), discmixcategory()};
}
