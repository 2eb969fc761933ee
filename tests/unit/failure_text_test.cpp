/*
 * Checks the Chinese message shown for a failed read or write. Each case names a cause, either
 * through an errno that base::cause_of_errno translates or directly, and failure_text combines it
 * with the kind of access and the system's reason. The expected strings are compared whole, so a
 * change of wording or punctuation has to be made here too.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "ui/failure_text.h"

namespace app {
namespace {

using base::FailureCause;

struct ReasonCase {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  int error;  // errno, or 0 for the program's own checks
  // Read only when error is 0. The rows with an errno fill it with O, which has no effect there.
  FailureCause own_cause;
  FileAccess access;
  const char* reason;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReasonCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class FailureTextTest : public testing::TestWithParam<ReasonCase> {};

TEST_P(FailureTextTest, NamesTheCauseInChineseBeforeTheSystemsReason) {
  const ReasonCase& c = GetParam();
  // Taking the errno route also tests the translation: EACCES and EPERM must end in the same
  // message, as must EEXIST and ENOTDIR.
  const FailureCause cause = c.error != 0 ? base::cause_of_errno(c.error) : c.own_cause;
  EXPECT_EQ(failure_text(cause, c.access, c.reason), c.expected);
}

constexpr FileAccess R = FileAccess::read;
constexpr FileAccess W = FileAccess::write;
constexpr FailureCause O = FailureCause::other;

// The messages come in three shapes. Causes such as a full disk append the system's reason in
// full-width parentheses. Others, such as corrupt or not_regular, drop the reason, so EISDIR and
// the program's own check read the same. FailureCause::other shows the bare reason, or 未知错误 when
// that is empty. Access changes the text only for permissions, where EACCES gives 写入 for a write
// and 读取 for a read.
INSTANTIATE_TEST_SUITE_P(
    Causes, FailureTextTest,
    testing::Values(
        ReasonCase{"write_denied", EACCES, O, W, "Permission denied",
                   "没有写入权限（Permission denied）"},
        ReasonCase{"read_denied", EACCES, O, R, "Permission denied",
                   "没有读取权限（Permission denied）"},
        ReasonCase{"not_permitted", EPERM, O, W, "Operation not permitted",
                   "没有写入权限（Operation not permitted）"},
        ReasonCase{"disk_full", ENOSPC, O, W, "No space left on device",
                   "磁盘空间不足（No space left on device）"},
        ReasonCase{"file_in_the_way", EEXIST, O, W, "File exists",
                   "路径中已有同名文件（File exists）"},
        ReasonCase{"file_as_parent", ENOTDIR, O, W, "Not a directory",
                   "路径中已有同名文件（Not a directory）"},
        ReasonCase{"read_only", EROFS, O, W, "Read-only file system",
                   "磁盘为只读（Read-only file system）"},
        ReasonCase{"size_limit", EFBIG, O, W, "File too large",
                   "文件超过系统允许的大小（File too large）"},
        ReasonCase{"missing", ENOENT, O, R, "No such file or directory",
                   "文件不存在（No such file or directory）"},
        ReasonCase{"folder", EISDIR, O, R, "Is a directory", "不是普通文件"},
        ReasonCase{"unlisted", EIO, O, W, "Input/output error", "Input/output error"},
        ReasonCase{"fifo", 0, FailureCause::not_regular, R, "not a regular file", "不是普通文件"},
        ReasonCase{"disguised", 0, FailureCause::unsupported_format, R, "unsupported image format",
                   "不是支持的图片格式（PNG、JPEG、BMP、GIF、WebP）"},
        ReasonCase{"truncated", 0, FailureCause::corrupt, R, "Premature end of JPEG file",
                   "文件不完整或已损坏"},
        ReasonCase{"bomb", 0, FailureCause::too_many_pixels, R, "image too large",
                   "图片过大（超过 400,000,000 像素）"},
        ReasonCase{"replaced", 0, FailureCause::changed_on_disk, R, "",
                   "图片文件在打开后已被修改或删除"},
        ReasonCase{"own_other", 0, O, R, "out of memory", "out of memory"},
        ReasonCase{"too_wide", 0, FailureCause::beyond_side_limit, R,
                   "image 10000001 x 1 pixels: wider or taller than 10000000 pixels",
                   "图片的宽或高超过 10,000,000 像素，无法解码"},
        ReasonCase{"metadata", 0, FailureCause::metadata_too_large, R,
                   "more than 64 MB of PNG metadata", "图片的元数据过大"},
        ReasonCase{"no_text", 0, O, R, "", "未知错误"},
        ReasonCase{"no_text_written", EIO, O, W, "", "未知错误"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace app
