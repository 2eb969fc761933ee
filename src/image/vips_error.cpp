#include "image/vips_error.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/error.h"

namespace img::detail {

namespace {

// The messages taken out of the library's error buffer, oldest first; log_start is the position
// of log_text[0] among all messages ever taken. Guarded by log_mutex.
std::mutex log_mutex;
std::string log_text;
std::uint64_t log_start = 0;
// Where each live scope began; the log keeps everything from the earliest on.
std::multiset<std::uint64_t> scope_starts;

// The library's buffer is emptied as one step with its copy (under the library's own lock), so
// nothing another thread adds meanwhile is lost.
void take_library_messages() {
  if (char* pending = vips_error_buffer_copy()) {
    log_text += pending;
    g_free(pending);
  }
}

// The library logs on the thread whose operation it runs: each thread keeps its own.
thread_local std::string last_library_message;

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

namespace {

// Whether the message line came from the loader of an image format other than `format`: its
// domain ("VipsJpeg", "pngload_buffer", "gifload") names one.
bool from_other_format(std::string_view line, std::string_view format) {
  const auto colon = line.find(": ");
  if (colon == std::string_view::npos) return false;
  std::string domain(line.substr(0, colon));
  for (char& c : domain) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (std::string_view other : {"png", "jpeg", "gif", "webp"}) {
    if (other != format && domain.find(other) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

ErrorScope::ErrorScope(std::string_view format) : format_(format) {
  std::lock_guard lock(log_mutex);
  // What was reported before belongs to earlier operations.
  take_library_messages();
  start_ = log_start + log_text.size();
  scope_starts.insert(start_);
}

ErrorScope::~ErrorScope() {
  std::lock_guard lock(log_mutex);
  scope_starts.erase(scope_starts.find(start_));
  const std::uint64_t keep =
      scope_starts.empty() ? log_start + log_text.size() : *scope_starts.begin();
  log_text.erase(0, std::size_t(keep - log_start));
  log_start = keep;
}

std::string ErrorScope::text() const {
  std::lock_guard lock(log_mutex);
  take_library_messages();
  std::string_view all = std::string_view(log_text).substr(std::size_t(start_ - log_start));
  if (format_.empty()) return std::string(all);
  std::string own;
  while (!all.empty()) {
    const auto end = all.find('\n');
    const std::string_view line =
        all.substr(0, end == std::string_view::npos ? all.size() : end + 1);
    all.remove_prefix(line.size());
    if (!from_other_format(line, format_)) own += line;
  }
  return own;
}

std::string ErrorScope::reason(const char* fallback) const {
  std::string line = clean_vips_message(text());
  if (line.empty()) line = clean_vips_message(last_library_message);
  return line.empty() ? std::string(fallback) : line;
}

void note_library_message(std::string_view message) { last_library_message = message; }

void forget_library_message() { last_library_message.clear(); }

Error system_error(int number) {
  ErrorKind kind = ErrorKind::other;
  if (number == ENOENT || number == ENOTDIR) kind = ErrorKind::missing;
  if (number == EACCES || number == EPERM) kind = ErrorKind::permission;
  if (number == EISDIR) kind = ErrorKind::not_regular;
  return Error(system_message(number), kind);
}

std::string system_message(int number) { return platform::error_text(number); }

}  // namespace img::detail
