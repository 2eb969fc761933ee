/*
 * Tries the output folder out by creating it and a probe file in it, and turns any exception into
 * the returned PlanFailure.
 */
#include "export/output_check.h"

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/folder.h"

namespace exporting {

std::optional<PlanFailure> check_output_folder(const std::string& path) {
  try {
    platform::make_directories(path);
    const platform::Folder folder(path);
    // A temporary file never committed: the folder is left as it was.
    platform::AtomicFile probe(folder, "output-check");
    probe.discard();
    return std::nullopt;
  } catch (const platform::FileError& e) {
    // Only a FileError brings a cause of its own; the two handlers below fall back to other.
    return PlanFailure{e.what(), e.cause()};
  } catch (const std::exception& e) {
    return PlanFailure{e.what(), base::FailureCause::other};
  } catch (...) {
    return PlanFailure{"unknown error", base::FailureCause::other};
  }
}

}  // namespace exporting
