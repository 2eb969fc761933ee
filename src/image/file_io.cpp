/*
 * Opens and reads regular files, in two steps: the first bytes are read, the ReadLimit callback
 * judges them, and only then is the buffer grown for the rest it asks for. read_file does this
 * work and lets platform::FileError through. read_regular_file wraps it and, like
 * open_regular_file, rethrows that error as an img::Error, so that callers meet one error type
 * with a fitting kind.
 */
#include <algorithm>
#include <cerrno>
#include <limits>

#include "image/file_io.h"
#include "image/image.h"
#include "image/vips_error.h"
#include "platform/error.h"
#include "platform/input_file.h"

// The file calls go through the platform layer; only the choice of what to read is made here.
namespace img::detail {

namespace {

// The platform's failure as the image layer's, with the kind its cause gives.
Error as_image_error(const platform::FileError& e) {
  switch (e.cause()) {
    case base::FailureCause::missing:
      return Error(e.what(), ErrorKind::missing);
    case base::FailureCause::permission:
      return Error(e.what(), ErrorKind::permission);
    case base::FailureCause::not_regular:
      return Error(e.what(), ErrorKind::not_regular);
    default:
      return Error(e.what());
  }
}

}  // namespace

std::unique_ptr<platform::InputFile> open_regular_file(const std::string& path) {
  try {
    auto file = std::make_unique<platform::InputFile>(path);
    if (file->kind() == platform::FileKind::directory) throw system_error(EISDIR);
    if (file->kind() != platform::FileKind::regular) {
      throw Error("not a regular file", ErrorKind::not_regular);
    }
    return file;
  } catch (const platform::FileError& e) {
    throw as_image_error(e);
  }
}

FileBytes read_regular_file(const std::string& path, const ReadLimit& limit) {
  try {
    return read_file(path, limit);
  } catch (const platform::FileError& e) {
    throw as_image_error(e);
  }
}

FileBytes read_file(const std::string& path, const ReadLimit& limit) {
  platform::InputFile file(path);
  if (file.kind() == platform::FileKind::directory) throw system_error(EISDIR);
  if (file.kind() != platform::FileKind::regular) {
    throw Error("not a regular file", ErrorKind::not_regular);
  }
  // Must come before allocate: g_try_realloc returns null for zero bytes, which would be reported
  // as "out of memory".
  if (file.size() == 0) throw Error("empty file", ErrorKind::corrupt);
  const std::uint64_t file_size = file.size();

  FileBytes bytes;
  bytes.file_size = file_size;
  // A file that shrinks while it is read is used as far as it goes; growth is ignored.
  auto read_up_to = [&](std::size_t want) {
    while (bytes.size < want) {
      const std::size_t got = file.read(bytes.data.get() + bytes.size, want - bytes.size);
      if (got == 0) break;
      bytes.size += got;
    }
  };
  auto allocate = [&](std::size_t capacity) {
    // On failure the old block stays valid and bytes.data still owns it. On success the old
    // pointer is dead, so it is released, not freed, before the new one is taken.
    auto* grown = static_cast<std::uint8_t*>(g_try_realloc(bytes.data.get(), capacity));
    if (!grown) throw Error("out of memory");
    (void)bytes.data.release();
    bytes.data.reset(grown);
  };
  const std::size_t head = std::size_t(std::min<std::uint64_t>(file_size, kHeadBytes));
  allocate(head);
  read_up_to(head);
  if (bytes.size == 0) throw Error("empty file", ErrorKind::corrupt);
  const std::uint64_t wanted = std::min(limit(bytes.data.get(), bytes.size, file_size), file_size);
  // A 200 KB file gives 64 KB first; if the limit allows all of it, the buffer grows to 200 KB and
  // reading goes on at 64 KB. A first read that fell short means the file has shrunk, so no more
  // is tried.
  if (wanted > bytes.size && bytes.size == head) {
    if (wanted > std::numeric_limits<std::size_t>::max()) throw Error("out of memory");
    allocate(std::size_t(wanted));
    read_up_to(std::size_t(wanted));
  }
  return bytes;
}

}  // namespace img::detail
