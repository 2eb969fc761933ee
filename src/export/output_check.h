#pragma once

// Whether a custom output directory can take result folders at all, asked once before an
// export decodes anything.

#include <optional>
#include <string>

#include "export/plan.h"

namespace exporting {

/// Makes the folder at path (with missing parents) and checks that a file can be created in
/// it (one is made and removed again); the failure names the cause, none when the folder is
/// fit. Never throws.
std::optional<PlanFailure> check_output_folder(const std::string& path);

}  // namespace exporting
