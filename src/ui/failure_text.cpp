/*
 * Turns a failure cause into the one-line reason shown to the user. Some causes return a finished
 * text from inside the switch; the others only choose a Chinese phrase there and go on to the end,
 * where the system's reason is added. The meaning of the reason argument thus depends on the
 * cause.
 */
#include "ui/failure_text.h"

#include "ui/texts.h"

namespace app {

namespace {

// 10000000 -> "10,000,000", as the other pixel limits are written.
std::string grouped(long long value) {
  std::string digits = std::to_string(value);
  // Works from the right so that a comma does not shift the places still to come: "10000000"
  // becomes "10000,000" at 5, then "10,000,000" at 2.
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(std::size_t(at), ",");
  return digits;
}

}  // namespace

std::string failure_text(base::FailureCause cause, FileAccess access, std::string_view reason) {
  using base::FailureCause;
  std::string_view chinese;
  switch (cause) {
    case FailureCause::other:
      // Without a known cause the reason is all there is, and an empty one still gives the user
      // some text.
      return reason.empty() ? std::string(text::kUnknownError) : std::string(reason);
    // The program's own checks of an image: their text says all there is.
    case FailureCause::not_regular:
      return std::string(text::kCauseNotRegular);
    case FailureCause::unsupported_format:
      return std::string(text::kCauseUnsupportedFormat);
    case FailureCause::corrupt:
      return std::string(text::kCauseCorrupt);
    case FailureCause::too_many_pixels:
      return std::string(text::kCauseTooManyPixels);
    case FailureCause::changed_on_disk:
      return std::string(text::kCauseChangedOnDisk);
    case FailureCause::beyond_side_limit:
      return text::format(text::kCauseBeyondSideLimit,
                          {{"limit", grouped(base::kDecoderSideLimit)}});
    case FailureCause::metadata_too_large:
      return std::string(text::kCauseMetadataTooLarge);
    case FailureCause::over_webp_limit:
      return std::string(text::kCauseOverWebpLimit);
    case FailureCause::same_tile_names:
      // Here reason carries the clashing tile name, not a message from the system.
      return text::format(text::kCauseSameTileNames, {{"name", std::string(reason)}});
    case FailureCause::permission:
      // Any access other than write is worded as missing read permission.
      chinese = access == FileAccess::write ? text::kCauseNoWritePermission
                                            : text::kCauseNoReadPermission;
      break;
    case FailureCause::no_space:
      chinese = text::kCauseNoSpace;
      break;
    case FailureCause::name_taken:
      chinese = text::kCauseNameTaken;
      break;
    case FailureCause::read_only:
      chinese = text::kCauseReadOnly;
      break;
    case FailureCause::file_too_big:
      chinese = text::kCauseFileTooBig;
      break;
    case FailureCause::missing:
      chinese = text::kCauseMissing;
      break;
  }
  // With no reason the phrase stands alone, which avoids an empty pair of parentheses.
  if (reason.empty()) return std::string(chinese);
  return text::format(text::kWithSystemReason,
                      {{"cause", std::string(chinese)}, {"reason", std::string(reason)}});
}

}  // namespace app
