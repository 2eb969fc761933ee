#pragma once

// What the exports of this session wrote, per image, so that a later export can tell which
// images are still as they were written and need no second pass.

#include <map>
#include <string>
#include <vector>

#include "document/split_line.h"
#include "export/plan.h"
#include "platform/file_system.h"

namespace exporting {

/// One tile as it stood right after it was written.
struct WrittenTile {
  std::string path;
  platform::FileIdentity identity;
};

/// The last complete export of each image in this session.
class ExportLedger {
 public:
  /// Notes that every tile of image was written, cut along lines; looks at each tile's size and
  /// modification time now. A tile that cannot be looked at leaves the image unnoted.
  void record(const PlannedImage& image, const std::vector<doc::SplitLine>& lines);
  /// Whether image, cut along lines, would write exactly what its last export wrote and every
  /// tile of it still has the size and modification time it had then. Never fails.
  bool unchanged(const PlannedImage& image, const std::vector<doc::SplitLine>& lines) const;
  /// Forgets every image (a new list).
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    std::vector<doc::SplitLine> lines;
    std::string result_folder;
    std::vector<WrittenTile> tiles;
  };
  std::map<std::string, Entry> entries_;  // by image path
};

}  // namespace exporting
