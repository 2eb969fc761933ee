#pragma once

#include <string>
#include <string_view>

#include "base/failure_cause.h"

namespace app {

using base::FileAccess;

/// The reason a user reads for a failure: the cause in Chinese followed by the system's short
/// reason in full-width parentheses ("路径中已有同名文件（File exists）"); the program's own
/// image checks stand alone ("文件不完整或已损坏"); a cause not told apart shows the system's
/// reason alone. One line.
std::string failure_text(base::FailureCause cause, FileAccess access, std::string_view reason);

}  // namespace app
