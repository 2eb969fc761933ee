/*
 * Keeps named values as one JSON object in memory and mirrors it to disk. The constructor loads
 * the file once, get() answers from memory alone, and set() changes memory first and then rewrites
 * the whole file. An empty path, as default_settings_path() gives when no base folder is known,
 * turns the disk side off.
 */
#include "app/settings_file.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/file_system.h"

namespace app {

namespace {

constexpr const char* kFolderName = "image-splitter";
constexpr const char* kFileName = "settings.json";

std::string env(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty variables look the same to callers, so an empty XDG_CONFIG_HOME falls through
  // to HOME.
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string default_settings_path() {
#ifdef _WIN32
  const std::string base = env("APPDATA");
  if (base.empty()) return {};
  return base + "\\" + kFolderName + "\\" + kFileName;
#else
  std::string base = env("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::string home = env("HOME");
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/" + kFolderName + "/" + kFileName;
#endif
}

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)), values_(base::JsonObject{}) {
  if (path_.empty() || platform::file_kind(path_) == platform::FileKind::missing) return;
  try {
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw base::JsonError("cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    base::Json json = base::parse_json(text.str());
    // Called only for its check: JSON that is not an object throws here, before values_ is
    // replaced, so values_ stays the empty object that set() needs.
    json.as_object();
    values_ = std::move(json);
  } catch (const std::exception& e) {
    std::cerr << "image-splitter: settings file " << path_ << " ignored: " << e.what() << "\n";
  }
}

const base::Json* SettingsFile::get(std::string_view name) const { return values_.find(name); }

void SettingsFile::set(const std::string& name, base::Json value) {
  base::JsonObject& members = values_.as_object();
  bool found = false;
  for (auto& [key, member] : members) {
    if (key == name) {
      // The loop does not stop at a match, so a name held twice is updated in both places; value
      // is therefore copied here and moved only when appended.
      member = value;
      found = true;
    }
  }
  if (!found) members.emplace_back(name, std::move(value));
  // The new value is already in memory, so get() sees it even if the write below fails.
  if (path_.empty()) return;
  try {
    const std::size_t slash = path_.find_last_of("/\\");
    const std::string folder = path_.substr(0, slash);
    platform::make_directories(folder);
    const std::string text = base::write_json(values_, true) + "\n";
    platform::AtomicFile file(folder, path_.substr(slash + 1));
    file.write(text.data(), text.size());
    file.commit();
  } catch (const std::exception& e) {
    std::cerr << "image-splitter: settings not saved to " << path_ << ": " << e.what() << "\n";
  }
}

}  // namespace app
