#pragma once

// The few file-system services the plain functions need, over UTF-8 paths. One source file per
// platform implements them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// What a path names once symbolic links are followed.
enum class FileKind { missing, regular, directory, other };

/// The kind of what path names, following symbolic links; missing also when it cannot be
/// examined at all (no permission on a parent, a dangling link, a NUL inside the text).
FileKind file_kind(const std::string& path);

/// What tells one version of a file from another: the same path holding another file (replaced,
/// rewritten, touched) gives another identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // last modification, nanoseconds since the epoch
  // Last change of content or metadata, which a user cannot set back: a file rewritten in place
  // with its old modification time restored still gets a new one.
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// The identity of the regular file at path (symbolic links followed); no value when there is
/// none or it cannot be examined.
std::optional<FileIdentity> file_identity(const std::string& path);

/// Creates the folder with any missing parents; an existing folder (or a link to one) is fine.
/// Throws FileError ("File exists" when something else stands there, "Not a directory", ...).
void make_directories(const std::string& native_path);

/// Removes the folder at path if it is empty; returns whether it did. Never fails.
bool remove_empty_directory(const std::string& path) noexcept;

/// Every entry name of a directory, hidden ones included, without "." and "..", in the order the
/// system gives them; no value when the directory cannot be opened or read to its end.
std::optional<std::vector<std::string>> list_directory(const std::string& path);

}  // namespace platform
