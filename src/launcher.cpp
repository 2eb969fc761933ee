// Starts the program in two steps, so that its window maps as soon as a bare toolkit's would:
// the toolkit and an empty main window first, then the rest of the program (and the image
// library with the hundred libraries it needs) from a module loaded after the first map. Only
// the toolkit and the project's own decoders are linked here: the batch mode decodes its first
// image with them while the module loads.

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <tk.h>

#include "image/early_decode.h"
#include "image/limits.h"
#include "tk/interp.h"
#include "ui/texts.h"

#ifndef ISP_MODULE_NAME
#error "the build names the module"
#endif

namespace {

using Run = int (*)(int, char**, Tcl_Interp*);
using Offer = void (*)(img::EarlyDecode*);

std::string folder_of_executable() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  const std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

/// Beside the executable in the build tree, under the library folder once installed.
void* load_module() {
  const std::string folder = folder_of_executable();
  // Bound lazily: each of the hundred libraries' functions is looked up when first called, not
  // all of them before the first image is read (about 10 ms of a batch run's start).
  for (const std::string& path :
       {folder + "/" ISP_MODULE_NAME, folder + "/" ISP_MODULE_INSTALLED "/" ISP_MODULE_NAME}) {
    if (void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL)) return module;
  }
  std::fprintf(stderr, "image-splitter: cannot load %s: %s\n", ISP_MODULE_NAME, dlerror());
  return nullptr;
}

/// Only a start with nothing but files and folders opens the window before the module: options
/// and the batch mode are the module's to read.
bool window_first(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "split") return false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') return false;
  }
  return true;
}

/// The interpreter with the toolkit started and the main window mapped under the program's
/// title; null when the toolkit cannot start (the module then reports why).
Tcl_Interp* map_main_window() {
  Tcl_Interp* interp = Tcl_CreateInterp();
  // Tk names the application and its window class after argv0, as the module expects.
  const std::string name(text::kProgramName);
  Tcl_SetVar2Ex(interp, "argv0", nullptr, Tcl_NewStringObj(name.data(), int(name.size())),
                TCL_GLOBAL_ONLY);
  if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
    Tcl_DeleteInterp(interp);
    return nullptr;
  }
  const std::string title(text::kWindowTitle);
  Tcl_Obj* words[] = {Tcl_NewStringObj("wm", -1), Tcl_NewStringObj("title", -1),
                      Tcl_NewStringObj(".", -1), Tcl_NewStringObj(title.data(), int(title.size()))};
  for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
  const int titled = Tcl_EvalObjv(interp, 4, words, TCL_EVAL_GLOBAL);
  for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
  if (titled == TCL_OK) {
    // The toolkit maps the main window when it is next idle.
    while (Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
    }
  }
  return interp;
}

/// The batch mode's large buffers (decoded images, the JPEG decoder's coefficients, the PNG
/// writer's rows) fault in two megabytes at a time when the C library's allocator asks the
/// system for huge pages: about a tenth of a photo's export. The library reads that wish only
/// as a process starts, so the batch mode starts itself once more with it, unless the
/// environment already says either way. Nothing changes when it cannot.
void restart_with_huge_pages(char** argv) {
#if defined(__GLIBC__)
  constexpr std::string_view kName = "glibc.malloc.hugetlb";
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const std::string before = tunables != nullptr ? tunables : "";
  if (before.find(kName) != std::string::npos) return;
  const std::string wish = std::string(kName) + "=1";
  const std::string value = before.empty() ? wish : before + ":" + wish;
  if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  if (tunables != nullptr) {
    ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
  } else {
    ::unsetenv("GLIBC_TUNABLES");
  }
#else
  (void)argv;
#endif
}

/// The batch mode's first image, decoding already: the first of its inputs (as its options read
/// them: no option before "--", anything after it) that names a JPEG or PNG file, which is its
/// first image unless a folder comes before it (the decode is then left unused).
std::unique_ptr<img::EarlyDecode> start_first_decode(int argc, char** argv) {
  bool options_ended = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && arg.size() >= 2 && arg[0] == '-') continue;
    if (auto decode =
            img::EarlyDecode::start(argv[i], img::kMaxFileBytes, img::kDefaultMaxPixels)) {
      return decode;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "split") restart_with_huge_pages(argv);
  Tcl_Interp* early = nullptr;
  if (window_first(argc, argv)) {
    tk::init_process(argv[0]);
    early = map_main_window();
  }
  const bool batch = argc >= 2 && std::string_view(argv[1]) == "split";
  const std::unique_ptr<img::EarlyDecode> first = batch ? start_first_decode(argc, argv) : nullptr;
  // A JPEG's decode starts its threads at once, which it could not while the module loads; a
  // PNG's only after a long inflate, by which time the module is there.
  if (first && !first->png()) first->wait_under_way(std::chrono::milliseconds(50));
  void* module = load_module();
  if (module == nullptr) return 1;
  const auto run = reinterpret_cast<Run>(dlsym(module, "image_splitter_run"));
  if (run == nullptr) {
    std::fprintf(stderr, "image-splitter: %s has no entry point\n", ISP_MODULE_NAME);
    return 1;
  }
  const auto offer = reinterpret_cast<Offer>(dlsym(module, "image_splitter_offer_decode"));
  if (first && offer != nullptr) offer(first.get());
  const int status = run(argc, argv, early);
  if (first && offer != nullptr) offer(nullptr);
  return status;
}
