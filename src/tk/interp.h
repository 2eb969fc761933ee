#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tk/error.h"
#include "tk/obj.h"

namespace tk {

/// What a command answers: a value and a Tcl completion code (TCL_OK, or TCL_BREAK to stop a
/// binding's processing).
struct Reply {
  Reply() = default;
  Reply(Obj v) : value(std::move(v)) {}
  /// Stops the remaining bindings of the event.
  static Reply stop() {
    Reply r;
    r.code = TCL_BREAK;
    return r;
  }
  Obj value;
  int code = TCL_OK;
};

/// The arguments of a command call, without the command's own name.
using Args = std::vector<Obj>;
using Command = std::function<Reply(const Args&)>;

/// Argument index as a whole number, 0 when it is missing or not a number (Tk gives "??" for
/// the fields of an event that has none).
int event_int(const Args& args, std::size_t index);

/// Prepares Tcl for the process: Tcl_FindExecutable, and the system encoding set to utf-8 when
/// the locale names none. Call once before the first Interp.
void init_process(const char* argv0);

/// One Tcl interpreter. Every call passes one Tcl_Obj per word, so no text is ever parsed as
/// script; failures throw tk::Error with the interpreter's result.
class Interp {
 public:
  /// Creates the interpreter and runs Tcl_Init; throws tk::Error.
  Interp();
  /// Takes over an interpreter made elsewhere (Tcl_Init already run); deletes it when done.
  explicit Interp(Tcl_Interp* adopted) : interp_(adopted) {}
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Tcl_Interp* raw() const { return interp_; }

  /// Loads Tk into the interpreter (creates the main window "."); throws tk::Error with the
  /// toolkit's message, for example when there is no display.
  void init_tk();

  /// Calls a command with the given words at global level; returns its result.
  Obj eval(std::initializer_list<Obj> words);
  Obj eval(const std::vector<Obj>& words);
  /// Evaluates a script written in this program's source (never one made from outside text).
  Obj eval_script(std::string_view trusted_script);

  /// Registers a command; C++ exceptions never pass into Tcl: they become Tcl errors. The
  /// token deletes it (Tcl_DeleteCommandFromToken).
  Tcl_Command create_command(const std::string& name, Command command);

  void set_var(const std::string& name, const Obj& value);
  Obj get_var(const std::string& name);

  /// Routes background errors of event handlers to standard error (never Tk's dialog) and to
  /// the given observer, if any; the event loop goes on.
  void route_background_errors(std::function<void(const std::string&)> observer = nullptr);
  /// The number of background errors seen since routing began.
  int background_errors() const { return background_errors_; }

  /// Processes pending events until none is left (what "update" does).
  void update();
  /// Processes only idle callbacks such as redraws (what "update idletasks" does).
  void update_idletasks();

 private:
  struct CommandData;
  Obj eval_words(const Obj* words, std::size_t count);
  static int trampoline(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
  static void delete_command(ClientData data);

  Tcl_Interp* interp_;
  std::function<void(const std::string&)> background_observer_;
  int background_errors_ = 0;
};

/// Runs the toolkit's event loop until the main window is gone.
void main_loop();

}  // namespace tk
