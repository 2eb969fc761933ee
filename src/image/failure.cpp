/*
 * Turns an exception into a Failure: the cause comes from the two error types it recognises, the
 * detail is the message made one line.
 */
#include <string_view>

#include "base/unicode_trim.h"
#include "image/image.h"
#include "platform/error.h"

namespace img {

Failure failure_of(const std::exception& error) {
  Failure failure;
  if (const auto* image_error = dynamic_cast<const Error*>(&error)) {
    failure.cause = image_error->cause();
  } else if (const auto* file_error = dynamic_cast<const platform::FileError*>(&error)) {
    failure.cause = file_error->cause();
    failure.access = base::FileAccess::write;
  }
  failure.detail = base::one_line(error.what());
  return failure;
}

Failure failure_of(std::exception_ptr error) {
  try {
    // A null pointer, or a thrown object that is not a std::exception, ends in the default Failure
    // below.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return failure_of(e);
  } catch (...) {
  }
  return {};
}

}  // namespace img
