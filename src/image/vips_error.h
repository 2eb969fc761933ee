#pragma once

#include <new>
#include <string>
#include <string_view>

#include <vips/vips8>

#include "image/image.h"

namespace img::detail {

/// The one line of a libvips error buffer text worth showing: a system reason when there is
/// one, else the first message, without its "domain: " prefix; empty when the text holds none.
std::string clean_vips_message(std::string_view buffer_text);

/// The error for a failed libvips call: takes the message, clears the global error buffer and
/// falls back to `fallback` when another thread's clearing left nothing.
Error error_from_vips(const vips::VError& error, const char* fallback);

/// The text of errno `number` ("No such file or directory"), safe to call from any thread.
std::string system_message(int number);

/// The error for errno `number`, with its kind.
Error system_error(int number);

/// Empties the global error buffer, so that the next failure's reason is its own.
void clear_vips_errors();

/// Runs `work`, turning libvips errors and exhausted memory into Error.
template <class Work>
auto guarded(const char* fallback, Work&& work) -> decltype(work()) {
  clear_vips_errors();
  try {
    return work();
  } catch (const vips::VError& e) {
    throw error_from_vips(e, fallback);
  } catch (const std::bad_alloc&) {
    clear_vips_errors();
    throw Error("out of memory");
  }
}

}  // namespace img::detail
