#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include <vips/vips8>

#include "image/image.h"

namespace img::detail {

/// The one line of a libvips error buffer text worth showing: a system reason when there is
/// one, else the first message, without its "domain: " prefix; empty when the text holds none.
std::string clean_vips_message(std::string_view buffer_text);

/// While it lives, what the library reports is kept for it, so that a failure's reason is not
/// lost to another thread: the library has one error buffer for all threads, which this layer
/// empties into a log of its own, and that log keeps what any live scope may still read.
class ErrorScope {
 public:
  /// `format` ("png", "jpeg", "gif"), when given, is the one image format the scope's operation
  /// reads: messages of another format's loader are then another thread's and left out.
  explicit ErrorScope(std::string_view format = {});
  ~ErrorScope();
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

  /// Every message reported since the scope began; those of operations running at the same time
  /// on other threads may be among them (not those of another format's loader, when the scope
  /// names its format).
  std::string text() const;
  /// The one line of text() worth showing, else the last warning the library logged on this
  /// thread, else `fallback`.
  std::string reason(const char* fallback) const;

 private:
  std::uint64_t start_;
  std::string format_;
};

/// Keeps `message`, a warning the library logged on the calling thread, as that thread's last.
void note_library_message(std::string_view message);

/// Forgets the calling thread's last library warning, before an operation whose own it wants.
void forget_library_message();

/// The text of errno `number` ("No such file or directory"), safe to call from any thread.
std::string system_message(int number);

/// The error for errno `number`, with its kind.
Error system_error(int number);

/// Runs `work`, turning libvips errors and exhausted memory into Error.
template <class Work>
auto guarded(const char* fallback, Work&& work) -> decltype(work()) {
  const ErrorScope scope;
  try {
    return work();
  } catch (const vips::VError&) {
    throw Error(scope.reason(fallback));
  } catch (const std::bad_alloc&) {
    throw Error("out of memory");
  }
}

}  // namespace img::detail
