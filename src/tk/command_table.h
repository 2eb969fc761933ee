#pragma once

// The Tcl commands of one part of the window, listed in one table and gone with it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tk/interp.h"

namespace tk {

/// One row of a command table.
struct CommandRow {
  std::string name;  // the full command name, "::isp::save_all_split_images"
  Command handler;
  /// Whether the command acts while its part is busy; when not, a call then does nothing.
  bool while_busy = false;
};

/// A handler that calls a member taking no arguments and answers nothing.
template <class Object>
Command call_member(Object* object, void (Object::*method)()) {
  return [object, method](const Args&) -> Reply {
    (object->*method)();
    return {};
  };
}

/// Registers a table of commands and deletes them when it goes, so that no command can call
/// into a destroyed object. Not copyable.
class CommandTable {
 public:
  /// busy: asked at every call of a row that does not act while busy (never busy without it).
  /// Throws std::logic_error, registering nothing, when a name is a command already.
  CommandTable(Interp& interp, std::vector<CommandRow> rows, std::function<bool()> busy = nullptr);
  ~CommandTable();
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  /// The command names, in table order.
  std::vector<std::string> names() const;

 private:
  Interp& interp_;
  std::vector<std::string> names_;
  std::vector<Tcl_Command> tokens_;
  std::vector<std::shared_ptr<bool>> alive_;  // false once Tcl deleted the command itself
};

}  // namespace tk
