#include "image/vips_error.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/error.h"

namespace img::detail {

namespace {

std::mutex error_buffer_mutex;

std::string_view trim(std::string_view text) {
  const char* space = " \t\r\n";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

// "pngload_buffer: libspng read error" -> "libspng read error": the domain names a libvips
// internal, not anything the user chose.
std::string_view without_domain(std::string_view line) {
  auto colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return line;
  for (char c : line.substr(0, colon)) {
    bool word =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) return line;
  }
  auto rest = trim(line.substr(colon + 2));
  return rest.empty() ? line : rest;
}

}  // namespace

std::string clean_vips_message(std::string_view buffer_text) {
  std::string_view first_line;
  while (!buffer_text.empty()) {
    auto end = buffer_text.find('\n');
    auto line = trim(buffer_text.substr(0, end));
    buffer_text = end == std::string_view::npos ? std::string_view{} : buffer_text.substr(end + 1);
    if (line.empty()) continue;
    // vips_error_system() adds the operating system's reason on a line of its own.
    for (std::string_view prefix : {"unix error: ", "windows error: "}) {
      if (line.substr(0, prefix.size()) == prefix) {
        auto reason = trim(line.substr(prefix.size()));
        if (!reason.empty()) return std::string(reason);
      }
    }
    if (first_line.empty()) first_line = line;
  }
  return std::string(without_domain(first_line));
}

Error error_from_vips(const vips::VError& error, const char* fallback) {
  std::string text;
  {
    // The buffer is shared by all threads: read and clear it as one step.
    std::lock_guard lock(error_buffer_mutex);
    text = error.what();
    vips_error_clear();
  }
  std::string line = clean_vips_message(text);
  return Error(line.empty() ? std::string(fallback) : line);
}

void clear_vips_errors() {
  std::lock_guard lock(error_buffer_mutex);
  vips_error_clear();
}

Error system_error(int number) {
  ErrorKind kind = ErrorKind::other;
  if (number == ENOENT || number == ENOTDIR) kind = ErrorKind::missing;
  if (number == EACCES || number == EPERM) kind = ErrorKind::permission;
  if (number == EISDIR) kind = ErrorKind::not_regular;
  return Error(system_message(number), kind);
}

std::string system_message(int number) { return platform::error_text(number); }

}  // namespace img::detail
