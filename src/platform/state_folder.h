#pragma once

// Where the program keeps what must outlive a run that ended badly (the recovery file).

#include <string>

namespace platform {

/// The program's state folder: $XDG_STATE_HOME/image-splitter, else
/// ~/.local/state/image-splitter (on Windows %LOCALAPPDATA%\image-splitter), in UTF-8; empty when
/// the environment names no home. The folder is not made.
std::string state_folder();

}  // namespace platform
