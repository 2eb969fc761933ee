#pragma once

// Why an operation on a file or an image failed, in the few kinds a user is told apart.

namespace base {

enum class FailureCause {
  other,               // anything else: only the system's own reason is shown
  permission,          // no right to read or write
  no_space,            // the disk is full
  name_taken,          // a file stands where a folder must go
  read_only,           // the file system is mounted read-only
  file_too_big,        // beyond the size the system allows for a file
  missing,             // the file is not there
  not_regular,         // a folder, a FIFO, a device: not a regular file
  unsupported_format,  // none of the image formats read, whatever the name says
  corrupt,             // truncated or damaged image data
  too_many_pixels,     // more pixels than the program decodes
  changed_on_disk,     // the file changed or went away after it was first opened
  beyond_side_limit,   // wider or taller than the decoder takes (kDecoderSideLimit)
  metadata_too_large,  // more metadata than the program reads with an image
  over_webp_limit,     // a tile wider or taller than WebP holds
  same_tile_names,     // the naming pattern gives two tiles of the image one name
};

/// The widest or tallest image, in pixels, that the decoder takes.
inline constexpr long long kDecoderSideLimit = 10'000'000;

/// Whether the failing operation read a file (opening an image) or wrote one (the export).
enum class FileAccess { read, write };

/// The cause a system error number stands for (POSIX errno values); other when none fits.
FailureCause cause_of_errno(int error);

}  // namespace base
