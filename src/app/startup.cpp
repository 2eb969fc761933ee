#include <iostream>

#include "app/icon_data.h"
#include "app/image_splitter.h"
#include "platform/native_text.h"
#include "platform/os_name.h"
#include "ui/texts.h"

namespace app {

Platform Platform::native() { return Platform{&platform::os_name, base::native_path_style()}; }

void _refresh_canvas(ImageSplitter& splitter) { splitter.refresh_if_shown(); }

namespace {

std::unique_ptr<tk::Interp> new_interpreter(const StartupOptions& options) {
  auto interp = std::make_unique<tk::Interp>();
  // Tk names the application and its window class after argv0: "image-splitter" and
  // "Image-splitter", which the desktop entry and send can then find.
  interp->set_var("argv0", tk::Obj(text::kProgramName));
  // File names reach the system in the encoding Tcl itself uses for them.
  platform::set_native_encoding(interp->eval({"encoding", "system"}).str());
  if (options.prepare) options.prepare(*interp);
  return interp;
}

/// Makes the toolkit's standard dialogs speak Simplified Chinese whatever the locale says, like
/// the rest of the window. The catalogues Tk loaded for the starting locale are loaded again.
void use_chinese_dialogs(tk::Interp& interp) {
  interp.eval({"::msgcat::mclocale", "zh_cn"});
  interp.eval(
      {"namespace", "eval", "::tk",
       tk::Obj::list({"::msgcat::mcload",
                      interp.eval({"file", "join", interp.get_var("::tk_library"), "msgs"})})});
}

void init_toolkit(tk::Interp& interp) {
  interp.init_tk();
  use_chinese_dialogs(interp);
}

/// Gives the main window (and every later toplevel) the program's icon, at two sizes so that
/// the window manager can choose.
void set_window_icon(tk::Interp& interp) {
  interp.eval({"image", "create", "photo", "isp_icon128", "-format", "png", "-data", kIconPng128});
  interp.eval({"image", "create", "photo", "isp_icon48", "-format", "png", "-data", kIconPng48});
  interp.eval({"wm", "iconphoto", ".", "-default", "isp_icon128", "isp_icon48"});
}

bool package_installed(tk::Interp& interp, const std::string& name) {
  try {
    // Package indexes are read lazily: let the unknown handler scan them without loading anything.
    std::vector<tk::Obj> scan = tk::split_list(interp.eval({"package", "unknown"}));
    if (!scan.empty()) {
      scan.emplace_back(name);
      interp.eval(scan);
    }
    return !tk::split_list(interp.eval({"package", "versions", name})).empty();
  } catch (const tk::Error&) {
    return false;
  }
}

}  // namespace

MainWindow create_main_window(const StartupOptions& options, std::unique_ptr<tk::Interp> early) {
  MainWindow window;
  const bool toolkit_started = early != nullptr;
  if (early) {
    window.interp = std::move(early);
    platform::set_native_encoding(window.interp->eval({"encoding", "system"}).str());
    if (options.prepare) options.prepare(*window.interp);
  } else {
    window.interp = new_interpreter(options);
  }
  const auto start_toolkit = [&] {
    if (toolkit_started) {
      use_chinese_dialogs(*window.interp);
    } else {
      init_toolkit(*window.interp);
    }
  };
  if (!package_installed(*window.interp, options.dnd_package)) {
    start_toolkit();
    window.dnd = DndOutcome::absent;
    return window;
  }
  try {
    start_toolkit();
    window.interp->eval({"package", "require", options.dnd_package});
    window.dnd = DndOutcome::loaded;
    return window;
  } catch (const std::exception&) {
    // Whatever went wrong, start again with a plain window in a fresh interpreter.
  }
  window.interp.reset();
  window.interp = new_interpreter(options);
  init_toolkit(*window.interp);
  window.dnd = DndOutcome::failed;
  return window;
}

std::unique_ptr<ImageSplitter> start_application(MainWindow& window, Platform platform) {
  auto splitter = std::make_unique<ImageSplitter>(*window.interp, window.dnd, std::move(platform));
  set_window_icon(*window.interp);
  // Bound on the main window's own tag, which every widget inside it carries.
  window.interp->eval({"bind", ".", "<Configure>", tk::Obj::list({"::isp::_refresh_canvas"})});
  return splitter;
}

void import_start_paths(ImageSplitter& splitter, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // The preview's <Configure> refresh fits the image again once the window is laid out.
  splitter.replace_image_list(paths, text::kSourceOpened);
}

}  // namespace app
