/*
 * Connects C++ and a Tcl interpreter in both directions. Calls out are evaluated at global level,
 * and a failing completion code becomes a thrown Error carrying the interpreter's result. Calls in
 * arrive at trampoline, which unpacks the arguments, runs the stored handler and hands its value
 * and code back to Tcl.
 */
#include "tk/interp.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <tk.h>

namespace tk {

int event_int(const Args& args, std::size_t index) {
  if (index >= args.size()) return 0;
  const std::string text = args[index].str();
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;
  return static_cast<int>(value);
}

void init_process(const char* argv0) {
  Tcl_FindExecutable(argv0);
  // Under LANG=C Tcl falls back to iso8859-1, which garbles Chinese file names.
  const char* current = Tcl_GetEncodingName(nullptr);
  if (current == nullptr || std::strcmp(current, "iso8859-1") == 0 ||
      std::strcmp(current, "ascii") == 0 || std::strcmp(current, "identity") == 0) {
    Tcl_SetSystemEncoding(nullptr, "utf-8");
  }
}

// Heap-allocated holder of a handler, owned by its Tcl command: it travels as the client data and
// is freed by delete_command.
struct Interp::CommandData {
  Command command;
};

Interp::Interp() : interp_(Tcl_CreateInterp()) {
  if (Tcl_Init(interp_) != TCL_OK) {
    // The message is copied before the interpreter that owns it is deleted. The deletion is needed
    // here because the destructor does not run when a constructor throws.
    std::string message = Tcl_GetStringResult(interp_);
    Tcl_DeleteInterp(interp_);
    throw Error(message);
  }
}

Interp::~Interp() {
  if (!Tcl_InterpDeleted(interp_)) Tcl_DeleteInterp(interp_);
}

void Interp::init_tk() {
  if (Tk_Init(interp_) != TCL_OK) throw Error(Tcl_GetStringResult(interp_));
}

Obj Interp::eval(std::initializer_list<Obj> words) {
  return eval_words(words.begin(), words.size());
}

Obj Interp::eval(const std::vector<Obj>& words) { return eval_words(words.data(), words.size()); }

Obj Interp::eval_words(const Obj* words, std::size_t count) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(count);
  for (std::size_t i = 0; i < count; ++i) objv.push_back(words[i].get());
  // Words reach the command without substitution, so a file name such as "a[b]$c" arrives
  // unchanged. objv only borrows the objects, which the caller's words keep alive during the call.
  if (Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) !=
      TCL_OK) {
    throw Error(Obj(Tcl_GetObjResult(interp_)).str());
  }
  return Obj(Tcl_GetObjResult(interp_));
}

Obj Interp::eval_script(std::string_view trusted_script) {
  Obj script(trusted_script);
  if (Tcl_EvalObjEx(interp_, script.get(), TCL_EVAL_GLOBAL) != TCL_OK) {
    throw Error(Obj(Tcl_GetObjResult(interp_)).str());
  }
  return Obj(Tcl_GetObjResult(interp_));
}

int Interp::trampoline(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* command = static_cast<CommandData*>(data);
  // An exception must not unwind through Tcl's C frames, so both catch blocks leave a message as
  // the result and fall through to TCL_ERROR.
  try {
    Args args;
    args.reserve(static_cast<std::size_t>(objc > 0 ? objc - 1 : 0));
    for (int i = 1; i < objc; ++i) args.emplace_back(objv[i]);
    Reply reply = command->command(args);
    Tcl_SetObjResult(interp, reply.value.get());
    return reply.code;
  } catch (const std::exception& e) {
    Tcl_SetObjResult(interp, Obj(std::string_view(e.what())).get());
  } catch (...) {
    Tcl_SetObjResult(interp, Obj("unknown C++ exception").get());
  }
  return TCL_ERROR;
}

void Interp::delete_command(ClientData data) { delete static_cast<CommandData*>(data); }

Tcl_Command Interp::create_command(const std::string& name, Command command) {
  auto* data = new CommandData{std::move(command)};
  // Tcl calls delete_command when the command is deleted, when its name is registered again, or
  // when the interpreter goes, so data must not be freed elsewhere.
  return Tcl_CreateObjCommand(interp_, name.c_str(), &Interp::trampoline, data,
                              &Interp::delete_command);
}

void Interp::set_var(const std::string& name, const Obj& value) {
  // With no separate element name, name may also address an array element, as in "size(width)".
  // TCL_LEAVE_ERR_MSG puts the reason in the result that the Error below reads.
  if (Tcl_SetVar2Ex(interp_, name.c_str(), nullptr, value.get(),
                    TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
    throw Error(Obj(Tcl_GetObjResult(interp_)).str());
  }
}

Obj Interp::get_var(const std::string& name) {
  Tcl_Obj* value =
      Tcl_GetVar2Ex(interp_, name.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (value == nullptr) throw Error(Obj(Tcl_GetObjResult(interp_)).str());
  return Obj(value);
}

void Interp::route_background_errors(std::function<void(const std::string&)> observer) {
  background_observer_ = std::move(observer);
  // The handler captures this, so it relies on the destructor deleting the interpreter before the
  // members go. Routing again replaces the command and the observer, but the count goes on.
  create_command("::tk_layer::background_error", [this](const Args& args) -> Reply {
    std::string message = args.empty() ? std::string() : args[0].str();
    std::string info;
    // The second argument is the dictionary of return options. Its -errorinfo entry, the stack
    // trace, is printed in place of the message when present; the observer gets the message alone.
    if (args.size() > 1) {
      Tcl_Obj* key = Tcl_NewStringObj("-errorinfo", -1);
      // A new Tcl object starts with no references, so one is taken for the lookup and its release
      // frees the key. The value found belongs to the dictionary and is not released here.
      Tcl_IncrRefCount(key);
      Tcl_Obj* value = nullptr;
      if (Tcl_DictObjGet(nullptr, args[1].get(), key, &value) == TCL_OK && value != nullptr) {
        info = Obj(value).str();
      }
      Tcl_DecrRefCount(key);
    }
    ++background_errors_;
    std::cerr << "background error: " << (info.empty() ? message : info) << std::endl;
    if (background_observer_) background_observer_(message);
    return Reply();
  });
  // The empty path names this interpreter itself.
  eval({"interp", "bgerror", "", "::tk_layer::background_error"});
}

// Event handlers run inside this call, so a command that uses it can be entered again before it
// returns.
void Interp::update() { eval({"update"}); }

void Interp::update_idletasks() { eval({"update", "idletasks"}); }

void main_loop() { Tk_MainLoop(); }

}  // namespace tk
