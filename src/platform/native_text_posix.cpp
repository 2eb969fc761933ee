// POSIX systems only; Windows gets its own file beside this one.
#ifndef _WIN32

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <mutex>

#include "platform/native_text.h"

namespace platform {
namespace {

// When identity is set, text passes through without iconv; name keeps the caller's spelling.
struct Codec {
  std::string name = "utf-8";
  bool identity = true;
};

// The one state the conversions share. No lock guards it, and they read it through a reference, so
// replacing it while another thread converts would be a data race.
Codec& codec() {
  static Codec value;
  return value;
}

// "UTF-8" and "utf_8" both become "utf8". The result serves only for comparison; iconv gets the
// name as given.
std::string canonical(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c != '-' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Converts with iconv; no value when a byte sequence has no counterpart.
bool convert(const char* to, const char* from, std::string_view text, std::string& out) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char buffer[1024];
  bool ok = true;
  // iconv advances the input itself, so E2BIG only means the buffer is full and another round is
  // due: 3000 ASCII bytes bound for a single-byte encoding take three. Other errors, such as a
  // sequence cut off at the end, fail the whole text.
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t r = ::iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, sizeof buffer - dst_left);
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  ::iconv_close(cd);
  return ok;
}

}  // namespace

void set_native_encoding(std::string_view name) {
  Codec next;
  next.name = std::string(name);
  const std::string key = canonical(name);
  next.identity = key == "utf8" || key.empty();
  if (!next.identity) {
    std::string probe;
    // Converting one letter shows whether iconv knows the encoding. If not, text passes unchanged,
    // though native_encoding still returns the requested name.
    if (!convert(next.name.c_str(), "UTF-8", "a", probe)) next.identity = true;
  }
  codec() = next;
}

std::string native_encoding() { return codec().name; }

std::string to_native(std::string_view utf8) {
  const Codec& c = codec();
  std::string out;
  // A failed conversion may have filled part of out; that is discarded and the whole input
  // returned, never a mixture.
  if (c.identity || !convert(c.name.c_str(), "UTF-8", utf8, out)) return std::string(utf8);
  return out;
}

std::string from_native(std::string_view native) {
  const Codec& c = codec();
  std::string out;
  if (c.identity || !convert("UTF-8", c.name.c_str(), native, out)) return std::string(native);
  return out;
}

}  // namespace platform

#endif  // _WIN32
