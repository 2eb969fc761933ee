#include "app/image_splitter.h"
#include "base/path_parts.h"
#include "dnd/drop_data.h"
#include "dnd/drop_list.h"
#include "platform/file_system.h"
#include "ui/texts.h"

namespace dnd {

std::vector<std::string> drop_items(std::string_view data) {
  std::vector<std::string> items;
  if (data.empty()) return items;
  try {
    for (const tk::Obj& item : tk::split_list(tk::Obj(data))) items.push_back(item.str());
  } catch (const tk::Error&) {
    // Data that is not a list is taken as one item.
    items.assign(1, std::string(data));
  }
  return items;
}

}  // namespace dnd

namespace app {
namespace {

// tkdnd 2.6 decodes each %XX of a dropped file URI into a character of its own, so the UTF-8
// bytes of "%E5%9B%BE" come out as three Latin-1 characters. This version decodes each run of
// escapes as UTF-8 bytes; a run that is not valid UTF-8 keeps tkdnd's byte-per-character result,
// since Tcl's decoder passes invalid bytes through as those characters. "%00" stays as written:
// a NUL cuts the path where the text meets C strings, and the items after it with it.
constexpr std::string_view kUrnUnquoteUtf8 = R"tcl(
proc ::tkdnd::urn_unquote {url} {
  set result ""
  set start 0
  while {[regexp -start $start -indices {(?:%[0-9a-fA-F]{2})+} $url match]} {
    lassign $match first last
    append result [string range $url $start [expr {$first - 1}]]
    set bytes ""
    foreach {- hex} [regexp -all -inline {%([0-9a-fA-F]{2})} \
                         [string range $url $first $last]] {
      if {$hex eq "00"} {
        append result [encoding convertfrom utf-8 $bytes] %00
        set bytes ""
      } else {
        append bytes [binary format H2 $hex]
      }
    }
    append result [encoding convertfrom utf-8 $bytes]
    set start [expr {$last + 1}]
  }
  append result [string range $url $start end]
  return $result
}
)tcl";

// On X11, tkdnd 2.6 looks for the drop target only one level below the toplevel, so every
// position over this window lands on its outer frame, which is no target, and every drop is
// refused. This wrapper hands tkdnd the innermost widget under the pointer that is registered
// as a target, or one of its ancestors that is (the preview frame for its scrollbars).
constexpr std::string_view kFindNestedTarget = R"tcl(
namespace eval ::tkdnd::xdnd {
  if {[info commands _HandleXdndPosition] ne "" &&
      [info commands _HandleXdndPosition_toplevel_child] eq ""} {
    rename _HandleXdndPosition _HandleXdndPosition_toplevel_child
    proc _HandleXdndPosition {drop_target rootX rootY args} {
      set w [winfo containing -displayof $drop_target $rootX $rootY]
      while {$w ne "" && [bind $w <<DropTargetTypes>>] eq ""} {
        set w [winfo parent $w]
      }
      if {$w ne ""} {set drop_target $w}
      tailcall _HandleXdndPosition_toplevel_child $drop_target $rootX $rootY {*}$args
    }
  }
}
)tcl";

/// The binding script for one handler: tkdnd string-maps %D and %A into it and answers the drag
/// source with its result.
tk::Obj handler_script(const char* handler, bool with_data) {
  if (with_data) return tk::Obj::list({handler, "%D", "%A"});
  return tk::Obj::list({handler, "%A"});
}

/// Registers `widget` for dropped files and binds the three drop events to the handlers.
void register_target(tk::Interp& tcl, const std::string& widget, const char* enter,
                     const char* leave, const char* drop) {
  tcl.eval({"::tkdnd::drop_target", "register", widget, "DND_Files"});
  tcl.eval({"bind", widget, "<<DropEnter>>", handler_script(enter, false)});
  tcl.eval({"bind", widget, "<<DropLeave>>", handler_script(leave, false)});
  tcl.eval({"bind", widget, "<<Drop>>", handler_script(drop, true)});
}

}  // namespace

void ImageSplitter::setup_drag_and_drop() {
  preview_drop_targets = {canvas, preview_shell};
  output_drop_targets = {output_drop_label, output_dir_entry};
  try {
    // The outcome says the package was loaded; the command says the loaded package is tkdnd
    // and can register targets on this window.
    bool available = dnd_outcome == DndOutcome::loaded &&
                     !root.eval({"info", "commands", "::tkdnd::drop_target"}).str().empty();
    if (available) {
      root.eval_script(kUrnUnquoteUtf8);
      root.eval_script(kFindNestedTarget);
      for (const std::string& widget : preview_drop_targets) {
        register_target(root, widget, "::isp::on_drop_enter", "::isp::on_drop_leave",
                        "::isp::on_drop");
      }
      for (const std::string& widget : output_drop_targets) {
        register_target(root, widget, "::isp::on_output_drop_enter", "::isp::on_output_drop_leave",
                        "::isp::on_output_drop");
      }
      set_status(text::kDndEnabled);
      return;
    }
  } catch (...) {
    // Whatever failed, drag and drop stays off from here on; earlier registrations remain.
  }
  set_status(
      text::format(text::kDndUnavailable, {{"extension", std::string(text::kDndExtension)}}));
}

std::optional<std::string> ImageSplitter::on_drop_enter(std::optional<std::string> action) {
  root.eval({canvas, "configure", "-highlightbackground", preview_border_active});
  preview_hint_var->set(text::kPreviewHintEnter);
  return action;
}

std::optional<std::string> ImageSplitter::on_drop_leave(std::optional<std::string> action) {
  root.eval({canvas, "configure", "-highlightbackground", preview_border_normal});
  preview_hint_var->set(text::kPreviewHintLeave);
  return action;
}

std::optional<std::string> ImageSplitter::on_output_drop_enter(std::optional<std::string> action) {
  try {
    root.eval({output_drop_label, "configure", "-background", "#eef5ff"});
  } catch (const tk::Error&) {
    // The colour is only a hint; the drop works without it.
  }
  return action;
}

std::optional<std::string> ImageSplitter::on_output_drop_leave(std::optional<std::string> action) {
  try {
    root.eval({output_drop_label, "configure", "-background", "white"});
  } catch (const tk::Error&) {
    // The colour is only a hint; the drop works without it.
  }
  return action;
}

std::vector<std::string> ImageSplitter::parse_drop_files(std::string_view data) {
  return dnd::parse_drop_files(dnd::drop_items(data), platform.path_style);
}

std::optional<std::string> ImageSplitter::on_drop(std::string_view data,
                                                  std::optional<std::string> action) {
  try {
    on_drop_leave();
    replace_image_list(parse_drop_files(data), text::kSourceDropped);
  } catch (const std::exception& e) {
    set_status(text::format(text::kDropError, {{"error", e.what()}}));
  } catch (...) {
    set_status(text::format(text::kDropError, {{"error", "unknown error"}}));
  }
  return action;
}

std::optional<std::string> ImageSplitter::on_output_drop(std::string_view data,
                                                         std::optional<std::string> action) {
  try {
    on_output_drop_leave();
    std::optional<std::string> folder;
    for (const std::string& item : parse_drop_files(data)) {
      platform::FileKind kind = platform::file_kind(item);
      if (kind == platform::FileKind::directory) {
        folder = item;
      } else if (kind == platform::FileKind::regular) {
        folder = base::dir_name(item, platform.path_style);
      } else {
        continue;
      }
      break;
    }
    if (folder && !folder->empty()) {
      set_output_dir(*folder);
      set_status(text::format(text::kOutputDirSet, {{"folder", *folder}}));
    } else {
      set_status(text::kOutputDropHint);
    }
  } catch (const std::exception& e) {
    set_status(text::format(text::kOutputDropError, {{"error", e.what()}}));
  } catch (...) {
    set_status(text::format(text::kOutputDropError, {{"error", "unknown error"}}));
  }
  return action;
}

}  // namespace app
