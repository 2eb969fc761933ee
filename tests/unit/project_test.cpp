/*
 * Exercises the saved forms of a project and of a line template, and the check of a project's
 * images against the disk. A project is turned into JSON text relative to a folder and parsed back
 * relative to the same or another folder, which is how paths survive a move. Damaged, newer or
 * foreign text has to end in a ProjectError with the right failure. The remaining tests use real
 * files in a temporary folder for atomic writing, reading and telling missing or changed images.
 */
#include "document/project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/file_system.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using base::PathStyle;
using doc::ImageState;
using doc::Project;
using doc::ProjectError;
using doc::ProjectFailure;
using doc::SplitLine;
using testing_support::TempDir;
using testing_support::write_bytes;

// Spans the full width at height y. The colour is in capitals here and in small letters in v, so a
// round trip that changed the case would show.
SplitLine h(double y, int width) { return {0, y, static_cast<double>(width), y, "#FF0000", 2}; }
SplitLine v(double x, int height) { return {x, 0, x, static_cast<double>(height), "#00aa00", 5}; }
SplitLine with_gap(SplitLine line, double gap) {
  line.gap = gap;
  return line;
}

bool same_lines(const std::vector<SplitLine>& a, const std::vector<SplitLine>& b) {
  // This has to come first: the loop indexes b by the size of a, and looks just at what is
  // compared here in addition to the cuts, colour and width.
  if (!doc::same_cuts(a, b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].color != b[i].color || a[i].width != b[i].width) return false;
  }
  return true;
}

TEST(ProjectFile, RoundTripsLinesSizesIdentitiesAndSettings) {
  Project project;
  // Values such as 1/3 come back equal only if enough digits are written. The modification time is
  // above 2^53 and odd, so a detour through a double would change it.
  project.images.push_back({"/work/p/images/图 1.png",
                            {h(1.0 / 3.0, 640), v(123.456789012345, 480), h(479.5, 640)},
                            640,
                            480,
                            doc::SavedIdentity{1234, 1'700'000'000'123'456'789}});
  // No lines, no known size and no identity: an image like this must be saved and read back too.
  project.images.push_back({"/elsewhere/b.jpg", {}, 0, 0, std::nullopt});
  project.images.push_back({"/work/p/c.png",
                            {v(0.1, 10), with_gap(h(4.5, 20), 3), with_gap(v(12, 10), 0.5)},
                            20,
                            10,
                            doc::SavedIdentity{0, -1'500'000'000}});
  project.output_directory = "/out/切片";
  // Settings with names the project code need not know have to pass through unchanged.
  project.export_settings = base::parse_json(R"({"later": [1, "x"]})");

  const std::string text = doc::project_text(project, "/work/p", PathStyle::posix);
  const base::Json json = base::parse_json(text);
  EXPECT_EQ(json.at("format_version").as_number(), 1);
  const base::JsonArray& images = json.at("images").as_array();
  EXPECT_EQ(images[0].at("path").as_string(), "images/图 1.png");
  EXPECT_EQ(images[1].at("path").as_string(), "/elsewhere/b.jpg");
  EXPECT_EQ(images[0].at("lines").as_array()[0].at("gap").as_number(), 0);
  EXPECT_EQ(images[2].at("lines").as_array()[1].at("gap").as_number(), 3);
  EXPECT_EQ(images[0].at("lines").as_array()[1].at("axis").as_string(), "vertical");

  const Project back = doc::parse_project(text, "/work/p", PathStyle::posix);
  ASSERT_EQ(back.images.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.images[i].path, project.images[i].path);
    EXPECT_TRUE(same_lines(back.images[i].lines, project.images[i].lines));
    EXPECT_EQ(back.images[i].width, project.images[i].width);
    EXPECT_EQ(back.images[i].height, project.images[i].height);
    EXPECT_EQ(back.images[i].identity, project.images[i].identity);
  }
  EXPECT_EQ(back.output_directory, project.output_directory);
  EXPECT_EQ(back.export_settings, project.export_settings);
  // Moved with its folder, the project finds its images there.
  EXPECT_EQ(doc::parse_project(text, "/moved", PathStyle::posix).images[0].path,
            "/moved/images/图 1.png");
}

TEST(ProjectFile, WindowsPathsInsideTheFolderAreRelative) {
  Project project;
  project.images.push_back({"C:\\Work\\Set\\a\\x.png", {}, 0, 0, std::nullopt});
  project.images.push_back({"D:\\x.png", {}, 0, 0, std::nullopt});
  // Begins with the same characters as the folder C:\Work\Set but lies beside it, so comparing
  // text without regard to the separator would wrongly make it relative.
  project.images.push_back({"C:\\Work\\Settings\\y.png", {}, 0, 0, std::nullopt});
  const std::string text = doc::project_text(project, "C:\\Work\\Set", PathStyle::windows);
  const base::Json json = base::parse_json(text);
  const base::JsonArray& images = json.at("images").as_array();
  EXPECT_EQ(images[0].at("path").as_string(), "a/x.png");
  EXPECT_EQ(images[1].at("path").as_string(), "D:\\x.png");
  EXPECT_EQ(images[2].at("path").as_string(), "C:\\Work\\Settings\\y.png");
  // The relative path is stored with forward slashes and gets backslashes again when it is joined
  // to a Windows folder.
  EXPECT_EQ(doc::parse_project(text, "E:\\Other", PathStyle::windows).images[0].path,
            "E:\\Other\\a\\x.png");
}

TEST(ProjectFile, RefusesDamagedNewerAndForeignFiles) {
  const std::string good = R"({"format_version": 1, "kind": "image-splitter project",
    "images": [{"path": "a.png", "width": 10, "height": 8,
                "lines": [{"axis": "horizontal", "position": 2, "gap": 0, "color": "#FF0000",
                           "width": 2}]}],
    "export_settings": {}, "output_directory": ""})";
  // The unaltered text must parse, or the cases below could be refused for some other reason than
  // the change they make.
  ASSERT_NO_THROW(doc::parse_project(good, "/p", PathStyle::posix));
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    // Replaces the first occurrence. A pattern that does not occur makes find return npos and
    // replace throw, so a mistyped case cannot pass as the unaltered text.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    ProjectFailure failure;
  };
  // The failure depends on what is wrong: text that is not JSON is damaged, while valid JSON
  // without the project's kind is not_a_project. Version 2 is newer, but 1.5 is no version at all
  // and counts as damaged. A missing field is damage as well, even one that could have a default,
  // such as the gap.
  const Case cases[] = {
      {good.substr(0, good.size() / 2), ProjectFailure::damaged},
      {"", ProjectFailure::damaged},
      {"\x89PNG\r\n\x1a\n", ProjectFailure::damaged},
      {with("\"format_version\": 1", "\"format_version\": 2"), ProjectFailure::newer_version},
      {with("\"format_version\": 1", "\"format_version\": 1.5"), ProjectFailure::damaged},
      {with("\"kind\": \"image-splitter project\"", "\"kind\": \"image-splitter lines\""),
       ProjectFailure::not_a_project},
      {R"({"name": "package", "version": "1.0.0"})", ProjectFailure::not_a_project},
      {"[1, 2]", ProjectFailure::not_a_project},
      {with("\"horizontal\"", "\"diagonal\""), ProjectFailure::damaged},
      {with("\"position\": 2", "\"position\": -2"), ProjectFailure::damaged},
      {with("\"position\": 2", "\"position\": \"2\""), ProjectFailure::damaged},
      {with("\"#FF0000\"", "\"red\""), ProjectFailure::damaged},
      {with("\"width\": 10", "\"width\": 0"), ProjectFailure::damaged},
      {with("\"path\": \"a.png\"", "\"path\": \"\""), ProjectFailure::damaged},
      {with(", \"output_directory\": \"\"", ""), ProjectFailure::damaged},
      {with("\"gap\": 0, ", ""), ProjectFailure::damaged},
      {with("\"gap\": 0, ", "\"gap\": -1, "), ProjectFailure::damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      doc::parse_project(c.text, "/p", PathStyle::posix);
      // Reached when nothing was thrown; it records the failure and lets the remaining cases run.
      ADD_FAILURE() << "accepted";
    } catch (const ProjectError& e) {
      EXPECT_EQ(e.failure(), c.failure) << e.what();
      EXPECT_STRNE(e.what(), "");
    }
  }
}

TEST(ProjectFile, WritesAtomicallyAndReadsBack) {
  TempDir dir;
  const std::string path = dir / "工程.isproj";
  doc::write_file_atomically(path, "first", PathStyle::posix);
  doc::write_file_atomically(path, "second", PathStyle::posix);
  EXPECT_EQ(doc::read_small_file(path), "second");
  // The second write replaced the first, and no temporary file is left beside the result.
  EXPECT_EQ(testing_support::listing(dir.path()), std::vector<std::string>{"工程.isproj"});
  try {
    doc::read_small_file(dir / "missing.isproj");
    FAIL();
  } catch (const ProjectError& e) {
    EXPECT_EQ(e.failure(), ProjectFailure::unreadable);
    EXPECT_EQ(e.cause(), base::FailureCause::missing);
  }
  // A folder exists but cannot be read as a file, which has to be an error and not empty text.
  EXPECT_THROW(doc::read_small_file(dir.str()), ProjectError);
}

TEST(ProjectFile, TellsMissingAndChangedImages) {
  TempDir dir;
  const std::string path = dir / "a.png";
  write_bytes(path, "12345");
  const platform::FileIdentity now = *platform::file_identity(path);
  doc::ProjectImage image{path, {}, 4, 4, doc::saved_identity(now.size, now.modified_ns)};
  EXPECT_EQ(doc::image_state(image), ImageState::unchanged);
  // One nanosecond is enough to count as changed, so times are compared without tolerance.
  image.identity->modified_ns += 1;
  EXPECT_EQ(doc::image_state(image), ImageState::changed);
  // Takes the original time again, so that the size alone differs.
  image.identity = doc::saved_identity(now.size + 1, now.modified_ns);
  EXPECT_EQ(doc::image_state(image), ImageState::changed);
  // Without a saved identity there is nothing to compare with, so an image that exists counts as
  // unchanged.
  image.identity.reset();
  EXPECT_EQ(doc::image_state(image), ImageState::unchanged);
  image.path = dir / "gone.png";
  EXPECT_EQ(doc::image_state(image), ImageState::missing);
  // A folder at the image's path is no image file and counts as missing.
  image.path = dir.str();
  EXPECT_EQ(doc::image_state(image), ImageState::missing);
}

TEST(LineTemplateFile, RoundTripsAndRefusesAProject) {
  // 0.1 + 0.2 is 0.30000000000000004 as a double, which shows up any rounding of positions in the
  // text.
  const doc::LineTemplate original{{h(100.25, 800), with_gap(v(0.1 + 0.2, 600), 8)}, 800, 600};
  const std::string text = doc::template_text(original);
  const doc::LineTemplate back = doc::parse_template(text);
  EXPECT_TRUE(same_lines(back.lines, original.lines));
  EXPECT_EQ(back.width, 800);
  EXPECT_EQ(back.height, 600);
  EXPECT_EQ(base::parse_json(text).at("lines").as_array()[0].at("gap").as_number(), 0);

  const std::string project = doc::project_text(Project{}, "/", PathStyle::posix);
  try {
    doc::parse_template(project);
    FAIL();
  } catch (const ProjectError& e) {
    EXPECT_EQ(e.failure(), ProjectFailure::not_a_project);
  }
  // The refusal works both ways: a template is no project either.
  EXPECT_THROW(doc::parse_project(text, "/", PathStyle::posix), ProjectError);
}

}  // namespace
