#pragma once

// A file that appears under its name complete or not at all: written under a temporary name in
// the same folder, then renamed over the target in one step.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/folder.h"

namespace platform {

/// The characters of the random part of a temporary file's name.
inline constexpr std::string_view kTempNameLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
/// How many of them end a temporary file's name.
inline constexpr std::size_t kTempNameRandomLength = 6;

/// ".{name}.tmp-" with name cut to 200 bytes: what the temporary file for a target of that name
/// is called before its random part. Never fails.
std::string temp_name_prefix(std::string_view name);

class AtomicFile {
 public:
  /// Creates a new file of a name no one else has, ".{name}.tmp-XXXXXX", in folder, to become
  /// name there on commit. The file stays in that folder wherever the folder is moved meanwhile.
  /// Throws FileError, also when the folder no longer stands at its path.
  AtomicFile(const Folder& folder, const std::string& name);
  /// The same in the folder at a path (opened for this file alone). Throws FileError.
  AtomicFile(const std::string& folder, const std::string& name);
  /// Discards the file unless it was committed.
  ~AtomicFile();
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Appends all bytes. Throws FileError ("No space left on device", "File too large", ...).
  void write(const void* data, std::size_t size);

  /// Closes the file and renames it over name in its folder, replacing a file or a symbolic
  /// link there (a link is replaced itself, never written through). Fails when the folder no
  /// longer stands at its path, so that no tile lands in a folder put there meanwhile. On
  /// failure the file is discarded, what stood at the target stays, and FileError is thrown.
  void commit();

  /// Closes and removes the temporary file, from its folder wherever that went; nothing changes
  /// at the target. Never fails.
  void discard() noexcept;

  /// The temporary file's path (as its folder was named when it was made) while it is open,
  /// else empty.
  const std::string& temp_path() const { return temp_path_; }
  /// The path the file takes on commit.
  const std::string& target_path() const { return target_path_; }

 private:
  /// A fresh random name ".{name}.tmp-XXXXXX", for one attempt to create it.
  static std::string temp_candidate(const std::string& name);

  std::optional<Folder> folder_;  // empty once moved from
  std::string name_;              // the target's name in the folder, in the system's encoding
  std::string temp_name_;         // the temporary file's name in the folder; empty when none
  std::string temp_path_;
  std::string target_path_;
  // A POSIX descriptor or a Windows HANDLE, as the platform's file keeps it; -1 when closed.
  std::intptr_t handle_ = -1;
};

/// Lets a write beyond the process's file-size limit fail with "File too large" in place of
/// the signal that ends the process. Only the first call does anything; safe from any thread.
void ignore_file_size_signal();

}  // namespace platform
