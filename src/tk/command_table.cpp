#include "tk/command_table.h"

#include <memory>
#include <stdexcept>

namespace tk {

namespace {

// Travels inside a command's handler: when Tcl deletes the command (rename, or the interpreter
// going), the handler goes with it and the flag tells the table that its token is void.
struct Watch {
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  ~Watch() { *alive = false; }
};

}  // namespace

CommandTable::CommandTable(Interp& interp, std::vector<CommandRow> rows, std::function<bool()> busy)
    : interp_(interp) {
  // Two parts registering one name would silently replace each other's command: refused before
  // anything is registered.
  for (const CommandRow& row : rows) {
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(interp_.raw(), row.name.c_str(), &info) != 0) {
      throw std::logic_error("the command " + row.name + " exists already");
    }
  }
  for (CommandRow& row : rows) {
    Command handler = std::move(row.handler);
    if (!row.while_busy && busy) {
      handler = [busy, inner = std::move(handler)](const Args& args) -> Reply {
        if (busy()) return {};
        return inner(args);
      };
    }
    auto watch = std::make_shared<Watch>();
    alive_.push_back(watch->alive);
    names_.push_back(row.name);
    tokens_.push_back(interp_.create_command(
        row.name, [watch, inner = std::move(handler)](const Args& args) { return inner(args); }));
  }
}

CommandTable::~CommandTable() {
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    if (*alive_[i]) Tcl_DeleteCommandFromToken(interp_.raw(), tokens_[i]);
  }
}

std::vector<std::string> CommandTable::names() const { return names_; }

}  // namespace tk
