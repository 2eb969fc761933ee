#include <cstdlib>
#include <string>

#include "platform/state_folder.h"

namespace platform {

std::string state_folder() {
  // A relative XDG_STATE_HOME is invalid by the base directory rules and is ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/image-splitter";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return std::string(home) + "/.local/state/image-splitter";
}

}  // namespace platform
