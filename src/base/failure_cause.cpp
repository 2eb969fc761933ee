/*
 * Sorts system error numbers into causes by a plain lookup without state; zero and unlisted
 * numbers come back as other.
 */
#include "base/failure_cause.h"

#include <cerrno>

namespace base {

FailureCause cause_of_errno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return FailureCause::permission;
    case ENOSPC:
#ifdef EDQUOT
    // An exhausted quota counts as a full disk, on systems that define this number.
    case EDQUOT:
#endif
      return FailureCause::no_space;
    case EEXIST:
    case ENOTDIR:
      return FailureCause::name_taken;
    case EROFS:
      return FailureCause::read_only;
    case EFBIG:
      return FailureCause::file_too_big;
    case ENOENT:
      return FailureCause::missing;
    case EISDIR:
      return FailureCause::not_regular;
    default:
      return FailureCause::other;
  }
}

}  // namespace base
