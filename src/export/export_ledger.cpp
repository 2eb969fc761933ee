/*
 * Remembers, per image path, the cuts, the result folder and the tile files an export left, with
 * the identity each file had on disk. record replaces an image's entry, and unchanged compares a
 * new plan against it. Both build their paths in planned tile order, so tiles are compared by
 * position.
 */
#include "export/export_ledger.h"

#include "base/path_parts.h"
#include "base/path_style.h"

namespace exporting {

namespace {

std::vector<std::string> tile_paths(const PlannedImage& image) {
  std::vector<std::string> paths;
  for (const PlannedTile& tile : image.tiles) {
    paths.push_back(
        base::join_path(image.result_folder, tile.file_name, base::native_path_style()));
  }
  return paths;
}

}  // namespace

void ExportLedger::record(const PlannedImage& image, const std::vector<doc::SplitLine>& lines) {
  Entry entry{lines, image.result_folder, {}};
  for (std::string& path : tile_paths(image)) {
    const std::optional<platform::FileIdentity> identity = platform::file_identity(path);
    if (!identity) {
      // Erasing also discards the entry of an earlier export, so unchanged answers false rather
      // than comparing against tiles that no longer describe the image.
      entries_.erase(image.image_path);
      return;
    }
    entry.tiles.push_back({std::move(path), *identity});
  }
  entries_[image.image_path] = std::move(entry);
}

bool ExportLedger::unchanged(const PlannedImage& image,
                             const std::vector<doc::SplitLine>& lines) const {
  auto found = entries_.find(image.image_path);
  if (found == entries_.end() || image.failure) return false;
  const Entry& entry = found->second;
  if (!doc::same_cuts(entry.lines, lines) || entry.result_folder != image.result_folder) {
    return false;
  }
  const std::vector<std::string> paths = tile_paths(image);
  if (paths.size() != entry.tiles.size()) return false;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (paths[i] != entry.tiles[i].path) return false;
    // A tile that can no longer be looked at counts as changed, just like one with another size or
    // time.
    const std::optional<platform::FileIdentity> now = platform::file_identity(paths[i]);
    if (!now || now->size != entry.tiles[i].identity.size ||
        now->modified_ns != entry.tiles[i].identity.modified_ns) {
      return false;
    }
  }
  return true;
}

}  // namespace exporting
