/*
 * Checks the undo history of a document whose images each carry their own list of lines. One call
 * of change_lines is one step, however many images it touches, and undo or redo is asked for
 * through a single image but acts on the others that still share its step. The table replays short
 * lists of actions on a new document and compares the lines left and what the last action
 * reported. The final test covers the listener and the identity of the line lists.
 */
#include "document/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace doc {
namespace {

// Only y tells one edit from another. Cases avoid y = 0, which state reports for an image without
// lines.
LineList at(double y) { return {{0, y, 100, y, "#FF0000", 2}}; }

/// The y of each image's single line (0 for none), in list order.
std::vector<double> state(Document& document) {
  std::vector<double> out;
  for (std::size_t i = 0; i < document.image_paths.size(); ++i) {
    const ImageRecord* record = document.find_record(i);
    // An image may have no record yet, or a record whose list was emptied; both count as 0.
    out.push_back(record && !record->lines->empty() ? record->lines->front().y1 : 0);
  }
  return out;
}

/// One action on a document of three images: an edit of one image (y), an edit of several
/// (y for each of images), an undo or a redo on image index.
struct Action {
  // Undo and redo read only the index. An edit of several images reads y and images and ignores
  // the index, which the cases set to 0.
  enum Kind { one, all, undo, redo } kind;
  std::size_t index = 0;
  double y = 0;
  std::vector<std::size_t> images = {};
};

struct HistoryCase {
  const char* name;
  std::vector<Action> actions;
  std::vector<double> expected;
  /// What the last action reported: its step's name and image count (none: it did nothing).
  std::optional<std::pair<std::string, std::size_t>> last_outcome;
  /// Whether that step was taken by several images together.
  bool across = false;
};

void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.name; }

class DocumentHistory : public testing::TestWithParam<HistoryCase> {};

TEST_P(DocumentHistory, UndoAndRedoFollowTheSteps) {
  const HistoryCase& c = GetParam();
  Document document;
  document.image_paths = {"a", "b", "c"};
  std::optional<HistoryOutcome> outcome;
  for (const Action& action : c.actions) {
    // Keeps only the last action's outcome: an earlier undo must not pass for the result of a
    // later edit or of an undo that did nothing.
    outcome.reset();
    switch (action.kind) {
      case Action::one:
        document.change_lines({{action.index, at(action.y)}}, "one");
        break;
      case Action::all: {
        std::vector<LineChange> changes;
        for (std::size_t i : action.images) changes.push_back({i, at(action.y)});
        // All the changes go in one call, which is what makes them one step; a call for each image
        // would give separate steps.
        document.change_lines(std::move(changes), "all");
        break;
      }
      case Action::undo:
        outcome = document.undo(action.index);
        break;
      case Action::redo:
        outcome = document.redo(action.index);
        break;
    }
  }
  EXPECT_EQ(state(document), c.expected);
  if (c.last_outcome) {
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->step, c.last_outcome->first);
    EXPECT_EQ(outcome->images, c.last_outcome->second);
    EXPECT_EQ(outcome->across_images, c.across);
  } else {
    EXPECT_FALSE(outcome);
  }
}

using A = Action;
// With 50 set on all three images and 60 then on image 1, undoing from image 0 gives 0, 60, 0 and
// counts two images, since image 1 has a newer step. Undoing from image 1 instead takes back only
// its 60. In the redo case image 2 is edited after the shared undo, so redoing from image 0
// restores 50 on images 0 and 1 and leaves 70 on image 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentHistory,
    testing::Values(
        HistoryCase{"OneImageUndoesAlone",
                    {{A::one, 0, 10}, {A::one, 1, 20}, {A::undo, 0}},
                    {0, 20, 0},
                    {{"one", 1}}},
        HistoryCase{"NothingToUndo", {{A::one, 1, 20}, {A::undo, 0}}, {0, 20, 0}, std::nullopt},
        HistoryCase{"AllUndoneFromAnyImage",
                    {{A::one, 0, 10}, {A::all, 0, 50, {0, 1, 2}}, {A::undo, 2}},
                    {10, 0, 0},
                    {{"all", 3}},
                    true},
        HistoryCase{"AllRedoneFromAnyImage",
                    {{A::all, 0, 50, {0, 1, 2}}, {A::undo, 0}, {A::redo, 1}},
                    {50, 50, 50},
                    {{"all", 3}},
                    true},
        HistoryCase{"AnImageChangedSinceKeepsItsLines",
                    {{A::all, 0, 50, {0, 1, 2}}, {A::one, 1, 60}, {A::undo, 0}},
                    {0, 60, 0},
                    {{"all", 2}},
                    true},
        HistoryCase{"TheChangedImageUndoesItsOwnStepFirst",
                    {{A::all, 0, 50, {0, 1, 2}}, {A::one, 1, 60}, {A::undo, 1}},
                    {50, 50, 50},
                    {{"one", 1}}},
        HistoryCase{"AnImageLeftOutIsNotTouched",
                    {{A::one, 2, 30}, {A::all, 0, 50, {0, 1}}, {A::undo, 1}},
                    {0, 0, 30},
                    {{"all", 2}},
                    true},
        HistoryCase{"OnlyImagesThatUndidItRedoIt",
                    {{A::all, 0, 50, {0, 1, 2}}, {A::undo, 0}, {A::one, 2, 70}, {A::redo, 0}},
                    {50, 50, 70},
                    {{"all", 2}},
                    true},
        HistoryCase{"AnEditOfOneImageOfTheListIsItsOwn",
                    {{A::all, 0, 50, {1}}, {A::one, 0, 10}, {A::undo, 1}},
                    {10, 0, 0},
                    {{"all", 1}}},
        HistoryCase{
            "TwoOperationsForAllUndoInTurn",
            {{A::all, 0, 50, {0, 1, 2}}, {A::all, 0, 80, {0, 1, 2}}, {A::undo, 0}, {A::undo, 1}},
            {0, 0, 0},
            {{"all", 3}},
            true}),
    [](const testing::TestParamInfo<HistoryCase>& info) { return std::string(info.param.name); });

TEST(Document, EveryChangeKeepsTheRecordsOwnListAndTellsTheListener) {
  Document document;
  document.image_paths = {"a", "b"};
  std::vector<std::vector<std::size_t>> told;
  document.set_listener([&](const std::vector<std::size_t>& changed) { told.push_back(changed); });
  // Held to compare the pointer at the end: edits and undo must change this list in place, or
  // anyone keeping it would see old lines.
  const std::shared_ptr<LineList> list = document.record_at(0).lines;
  document.change_lines({{0, at(10)}, {1, at(10)}}, "all");
  document.change_lines({{0, {}}}, "clear");
  document.undo(0);
  document.undo(1);
  EXPECT_EQ(document.record_at(0).lines, list);
  // The first undo takes back only the clearing of image 0. That makes the shared step the latest
  // on both images again, so undoing from image 1 reports both.
  EXPECT_EQ(told, (std::vector<std::vector<std::size_t>>{{0, 1}, {0}, {0}, {0, 1}}));
  // With two images, index 2 is the first one out of range.
  EXPECT_THROW(document.change_lines({{2, at(10)}}, "one"), std::out_of_range);
}

}  // namespace
}  // namespace doc
