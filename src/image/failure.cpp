#include <string_view>

#include "image/image.h"
#include "platform/error.h"

namespace img {

namespace {

// Error texts of the libraries may span lines; a failure's detail is one line.
std::string one_line(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

}  // namespace

Failure failure_of(const std::exception& error) {
  Failure failure;
  if (const auto* image_error = dynamic_cast<const Error*>(&error)) {
    failure.cause = image_error->cause();
  } else if (const auto* file_error = dynamic_cast<const platform::FileError*>(&error)) {
    failure.cause = file_error->cause();
    failure.access = base::FileAccess::write;
  }
  failure.detail = one_line(error.what());
  return failure;
}

Failure failure_of(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return failure_of(e);
  } catch (...) {
  }
  return {};
}

}  // namespace img
