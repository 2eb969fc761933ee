/*
 * Holds the interface's wording as compile-time constants, with Chinese for the interface and
 * English for the command-line usage. A text with names in braces is a template, and its caller
 * supplies a value under each exact name, as failure_text does with limit, name, cause and reason.
 * Some constants are only fragments that bring their own leading comma, line breaks or
 * parentheses, so they must be read together with the message they follow. Many terms are typed
 * out again in several constants, so renaming one means searching for the others.
 */
#pragma once

// Every text the user sees, in one place. Templates carry their placeholders in braces and are
// filled with text::format.

#include <string_view>

#include "base/text_format.h"

namespace text {

// Window and header.
inline constexpr std::string_view kWebAddress = "https://image-splitter.example";
inline constexpr std::string_view kWindowTitle = "Norvake图片分割工具";
inline constexpr std::string_view kTitle = "图片分割工具";
// Tells the user that the preview is on the left. kPreviewHintInitial, kPreviewHintLeave,
// kDragHint, kTips and kDndEnabled say the same, so moving the preview means editing them all.
inline constexpr std::string_view kSubtitle =
    "导入多张图片，在预览区划线后批量导出分割结果；左侧预览区支持直接拖入图片。";
inline constexpr std::string_view kReady = "就绪";

// Command line (printed to the terminal, so in English like the options themselves).
inline constexpr std::string_view kProgramName = "image-splitter";
// {program} occurs twice and both need filling. The second line is indented by the seven
// characters of "Usage: " so that the two forms line up. The five image formats named here also
// stand in kCauseUnsupportedFormat, and the text already ends with a line break.
inline constexpr std::string_view kUsage =
    "Usage: {program} [OPTION]... [FILE|FOLDER]...\n"
    "       {program} split [OPTION]... FILE|FOLDER...   (no window; see split --help)\n"
    "Cut images into tiles along split lines placed on a preview.\n"
    "\n"
    "Files and folders given are imported at start-up; a folder contributes the PNG, JPEG,\n"
    "BMP, GIF and WebP files directly inside it.\n"
    "\n"
    "  --memory-budget=MB  limit for decoded images held in memory\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "  --                  end of options: every later argument is a path\n";

// Preview.
inline constexpr std::string_view kPreviewPanel = "图片预览与划线区";
inline constexpr std::string_view kPreviewHintInitial =
    "左键点击即可添加整条横线或竖线；也可以把图片直接拖到左侧预览区。";
// Differs from kPreviewHintInitial only in naming folders beside images, so a change to the advice
// on clicking belongs in both.
inline constexpr std::string_view kPreviewHintLeave =
    "左键点击即可添加整条横线或竖线；也可以把图片或文件夹直接拖到左侧预览区。";
// The parentheses warn that a drop replaces the current list. The third point of kTips makes the
// same statement, and both have to match what a drop does.
inline constexpr std::string_view kPreviewHintEnter =
    "松开鼠标即可导入图片或文件夹（会替换当前列表）";

// Panels.
inline constexpr std::string_view kSummaryPanel = "当前状态";
inline constexpr std::string_view kFilePanel = "导入与保存";
inline constexpr std::string_view kDrawingPanel = "划线设置";
inline constexpr std::string_view kActionPanel = "编辑操作";
inline constexpr std::string_view kLineListPanel = "线条列表";
inline constexpr std::string_view kTipsPanel = "使用提示";
inline constexpr std::string_view kImageListPanel = "图片列表";
inline constexpr std::string_view kCollapsePane = "◀";
inline constexpr std::string_view kRestorePane = "▶";

// Summary.
inline constexpr std::string_view kSummaryCountTitle = "图片数量";
inline constexpr std::string_view kSummaryPageTitle = "当前页";
inline constexpr std::string_view kSummaryModeTitle = "划线模式";
inline constexpr std::string_view kNoImage = "未加载图片";
// Has the shape of kSummaryPage with dashes for the two numbers, so "-/-" turns into "2/5" without
// a change of layout.
inline constexpr std::string_view kNoPage = "-/-";

// Import and save panel.
inline constexpr std::string_view kOpenButton = "打开多张图片";
inline constexpr std::string_view kDragHint = "支持把多张图片或整个文件夹直接拖到左侧预览区";
inline constexpr std::string_view kPrevButton = "上一张";
inline constexpr std::string_view kNextButton = "下一张";
inline constexpr std::string_view kOutputBox = "输出目录";
inline constexpr std::string_view kSaveButton = "保存全部分割结果";
inline constexpr std::string_view kChooseDirButton = "选择目录";
inline constexpr std::string_view kResetDirButton = "恢复默认";
inline constexpr std::string_view kOutputDropLabel = "也支持把文件夹直接拖到这里设置输出目录";
// Says that results go beside the original image while no folder is set. kOutputReset and
// kBesideSource use the same phrase for that place and should keep matching it.
inline constexpr std::string_view kOutputModeDefault = "未设置（默认保存到原图同目录）";
inline constexpr std::string_view kOutputModeCustom = "已使用自定义输出目录";

// Drawing panel.
inline constexpr std::string_view kLineTypeLabel = "线条类型";
// The words for horizontal and vertical lines are written out again in kMovedHorizontal,
// kMovedVertical, kStepAddHorizontal and kStepAddVertical, among others. Changing the term here
// does not change it there.
inline constexpr std::string_view kHorizontal = "横线";
inline constexpr std::string_view kVertical = "竖线";
inline constexpr std::string_view kLineColorLabel = "线条颜色";
inline constexpr std::string_view kChooseColorButton = "选择颜色";
inline constexpr std::string_view kLineWidthLabel = "线条宽度";

// Action panel.
inline constexpr std::string_view kRemoveLastButton = "删除最后一条线";
inline constexpr std::string_view kClearLinesButton = "清除当前图片线条";
inline constexpr std::string_view kUndoButton = "撤销";
inline constexpr std::string_view kRedoButton = "重做";

// Line list panel.
inline constexpr std::string_view kColumnNumber = "#";
inline constexpr std::string_view kColumnDirection = "方向";
inline constexpr std::string_view kColumnPosition = "位置";
inline constexpr std::string_view kPositionLabel = "位置";
inline constexpr std::string_view kApplyButton = "应用";
inline constexpr std::string_view kDeleteSelectedButton = "删除选中线";
inline constexpr std::string_view kMovedHorizontal = "已将横线移到 {position} 像素";
inline constexpr std::string_view kMovedVertical = "已将竖线移到 {position} 像素";
inline constexpr std::string_view kSelectLineFirst = "请先在线条列表中选择一条线";
inline constexpr std::string_view kPositionInvalid = "位置无效：{text}";
// The lower bound 0 is part of the wording and only the upper one is filled in: a max of 800 reads
// "应在 0 到 800 之间".
inline constexpr std::string_view kPositionOutOfRange = "位置超出范围：应在 0 到 {max} 之间";
inline constexpr std::string_view kDeletedSelected = "已删除选中的线条";
// The template multiplies nothing. For 3 rows and 2 columns the caller has to pass the count, 6
// when no tile is left out, as a value of its own.
inline constexpr std::string_view kExportSummary = "导出：{rows} 行 × {columns} 列，共 {count} 张";
inline constexpr std::string_view kExportNoLines = "导出：尚未划线";

// Snapping.
inline constexpr std::string_view kSnapToGutters = "吸附到空白分隔";

// Pointer readout: two spaces before the percentage.
inline constexpr std::string_view kPointerReadout = "x {x}, y {y}  {percent}%";

// Preview menu.
inline constexpr std::string_view kMenuDeleteLine = "删除这条线";
inline constexpr std::string_view kMenuSetPosition = "设置位置…";
inline constexpr std::string_view kMenuUndo = "撤销";
inline constexpr std::string_view kMenuRedo = "重做";
// This is only the text shown for the key and binds nothing. The same key is spelled out in
// kTooltipUndo, as the other accelerators here are in the tooltips of their commands, so a changed
// key needs both edited.
inline constexpr std::string_view kUndoAccelerator = "Ctrl+Z";
inline constexpr std::string_view kRedoAccelerator = "Ctrl+Y";
inline constexpr std::string_view kMenuZoomIn = "放大";
inline constexpr std::string_view kMenuZoomOut = "缩小";
inline constexpr std::string_view kMenuZoomFit = "适合窗口";
inline constexpr std::string_view kMenuZoomActual = "原始大小";

// Undo steps and their messages.
inline constexpr std::string_view kStepAddHorizontal = "添加横线";
inline constexpr std::string_view kStepAddVertical = "添加竖线";
inline constexpr std::string_view kStepRemoveLast = "删除最后一条线";
inline constexpr std::string_view kStepClear = "清除线条";
inline constexpr std::string_view kStepMove = "移动线条";
inline constexpr std::string_view kStepSetPosition = "设置位置";
inline constexpr std::string_view kStepDeleteSelected = "删除选中线";
inline constexpr std::string_view kUndone = "已撤销：{step}";
inline constexpr std::string_view kRedone = "已重做：{step}";
// For a step that touched several images. Undoing kStepPasteAll on 5 images reads "已撤销：粘贴到全部图片（5
// 张图片）".
inline constexpr std::string_view kUndoneAcross = "已撤销：{step}（{count} 张图片）";
inline constexpr std::string_view kRedoneAcross = "已重做：{step}（{count} 张图片）";

// Lines for many images.
inline constexpr std::string_view kCopyButton = "复制线条";
inline constexpr std::string_view kPasteButton = "粘贴线条";
inline constexpr std::string_view kPasteAllButton = "粘贴到全部图片";
inline constexpr std::string_view kCopyAccelerator = "Ctrl+C";
inline constexpr std::string_view kPasteAccelerator = "Ctrl+V";
inline constexpr std::string_view kPasteAllAccelerator = "Ctrl+Shift+V";
inline constexpr std::string_view kCopied = "已复制 {count} 条线";
inline constexpr std::string_view kNothingToCopy = "当前图片没有线条可复制";
inline constexpr std::string_view kPasted = "已粘贴 {count} 条线";
// Tells the user that positions were converted to this image's size, which kPasted does not say,
// so the choice between the two depends on whether scaling took place.
inline constexpr std::string_view kPastedScaled = "已按图片尺寸换算并粘贴 {count} 条线";
inline constexpr std::string_view kNothingCopied = "还没有复制线条";
inline constexpr std::string_view kConfirmReplaceLines =
    "将替换 {count} 张图片上已有的线条，是否继续？";
inline constexpr std::string_view kPastedToAll = "已将 {lines} 条线应用到 {images} 张图片";
// A fragment that starts with a comma, to be put after a message such as kPastedToAll: "已将 3 条线应用到
// 5 张图片，2 张无法读取". The message before it must therefore not end in punctuation.
inline constexpr std::string_view kSomeUnreadable = "，{failed} 张无法读取";
inline constexpr std::string_view kEvenGridButton = "均分…";
inline constexpr std::string_view kEvenGridTitle = "均分";
inline constexpr std::string_view kGridByCount = "按行列数";
inline constexpr std::string_view kGridRows = "行数";
inline constexpr std::string_view kGridColumns = "列数";
inline constexpr std::string_view kGridByTile = "按分块尺寸";
inline constexpr std::string_view kGridTileWidth = "块宽（像素）";
inline constexpr std::string_view kGridTileHeight = "块高（像素）";
inline constexpr std::string_view kGridApplyToAll = "应用到全部图片";
inline constexpr std::string_view kApplyToSelected = "应用到所选图片";
inline constexpr std::string_view kOk = "确定";
inline constexpr std::string_view kCancel = "取消";
// The lowest value 1 is fixed in the wording. A field with another lower bound, such as one that
// may be 0, needs kGridInvalidRange, which takes {min} too.
inline constexpr std::string_view kGridInvalid = "请输入 1 到 {max} 之间的整数";
inline constexpr std::string_view kGridDone = "已均分为 {rows} 行 × {columns} 列";
inline constexpr std::string_view kGridDoneAll =
    "已将 {images} 张图片均分为 {rows} 行 × {columns} 列";
// The size placeholders are {w} and {h} here but {width} and {height} in kImageSize and
// kSummaryFile. Values are given by name, so the names must be copied from the template in use.
inline constexpr std::string_view kTileDone = "已按 {w} × {h} 像素分块";
inline constexpr std::string_view kTileDoneAll = "已将 {images} 张图片按 {w} × {h} 像素分块";
inline constexpr std::string_view kGuttersButton = "识别空白分隔";
inline constexpr std::string_view kMenuGuttersAll = "对全部图片识别空白分隔";
// {h} and {v} are the numbers of horizontal and vertical gutters found. {h} is not a height here,
// unlike in kTileDone just above.
inline constexpr std::string_view kGuttersFound = "已识别 {h} 条横向、{v} 条纵向空白分隔";
inline constexpr std::string_view kNoGutters = "没有找到空白分隔";
inline constexpr std::string_view kGuttersProgress = "正在识别空白分隔：{done}/{total}";
inline constexpr std::string_view kGuttersAllDone = "已为 {images} 张图片识别空白分隔";
// Another fragment with a leading comma. {names} takes a list already joined into one text, for
// example "，2 张没有找到：a.png、b.png".
inline constexpr std::string_view kGuttersSomeNone = "，{none} 张没有找到：{names}";

// Gutter settings, gaps, sprite grids, pages and cell sizes.
inline constexpr std::string_view kGutterSettingsButton = "空白分隔设置…";
inline constexpr std::string_view kGutterSettingsTitle = "空白分隔设置";
inline constexpr std::string_view kGutterTolerance = "容差";
inline constexpr std::string_view kGutterMinWidth = "最短宽度（像素）";
inline constexpr std::string_view kGutterStray = "允许杂点（%）";
inline constexpr std::string_view kGutterBackground = "背景色";
// Promises that the automatic background is the commonest colour along the image's edges, so the
// wording depends on how that colour is chosen.
inline constexpr std::string_view kGutterBackgroundAuto = "自动（取图片边缘最多的颜色）";
inline constexpr std::string_view kGutterBackgroundTransparent = "透明";
inline constexpr std::string_view kGutterBackgroundColour = "指定颜色";
inline constexpr std::string_view kGutterPickColour = "选择颜色…";
inline constexpr std::string_view kGutterPlacement = "放置方式";
inline constexpr std::string_view kGutterPlaceMiddle = "线条在空白中间";
// The choice opposite to kGutterPlaceMiddle: the blank is removed by lines that carry a gap,
// instead of being shared out by a line in its middle.
inline constexpr std::string_view kGutterPlaceGap = "去掉空白（线条带间隔）";
// Asks for a number, where kGridInvalid asks for a whole number, so it also suits a field that
// accepts fractions. {field} comes first and takes the label of the field at fault.
inline constexpr std::string_view kGutterInvalid = "{field}：请输入 {min} 到 {max} 之间的数";
inline constexpr std::string_view kNameSeparator = "、";
// Means "and others", to close a list of names that was cut short; kNameSeparator is the Chinese
// enumeration comma that goes between the names.
inline constexpr std::string_view kNamesMore = "等";
// The parentheses give columns before rows, in line with width before height. Three columns and
// two rows of 100×50 cells read "单元格：100×50（3×2）", whereas kPreviewGrid and kExportSummary put the
// rows first.
inline constexpr std::string_view kCellsEqual = "单元格：{w}×{h}（{columns}×{rows}）";
inline constexpr std::string_view kCellsUnequal = "单元格大小不一：{sizes}";
inline constexpr std::string_view kCellSize = "{w}×{h}";
inline constexpr std::string_view kStatusJoin = "；";
inline constexpr std::string_view kLineGap = "间隔";
inline constexpr std::string_view kGridOffsetX = "起点 X";
inline constexpr std::string_view kGridOffsetY = "起点 Y";
inline constexpr std::string_view kGridSpacingX = "间距 X";
inline constexpr std::string_view kGridSpacingY = "间距 Y";
inline constexpr std::string_view kGridByPageHeight = "按高度分页（长图）";
inline constexpr std::string_view kGridPageHeight = "页高（像素）";
inline constexpr std::string_view kGridByPageWidth = "按宽度分页";
inline constexpr std::string_view kGridPageWidth = "页宽（像素）";
inline constexpr std::string_view kGridSnapToGutter = "在附近的空白处切开";
inline constexpr std::string_view kGridSnapReach = "范围（像素）";
inline constexpr std::string_view kGridInvalidRange = "请输入 {min} 到 {max} 之间的整数";
// {size} may be a page height or a page width. The text names neither, so it fits both ways of
// paging.
inline constexpr std::string_view kPagesDone = "已按 {size} 像素分为 {pages} 页";
inline constexpr std::string_view kPagesDoneAll = "已将 {images} 张图片按 {size} 像素分页";

inline constexpr std::string_view kStepPaste = "粘贴线条";
inline constexpr std::string_view kStepPasteAll = "粘贴到全部图片";
inline constexpr std::string_view kStepEvenGrid = "均分";
inline constexpr std::string_view kStepGutters = "识别空白分隔";

// Tooltips of the buttons that have a key.
inline constexpr std::string_view kTooltipOpen = "打开多张图片（Ctrl+O）";
inline constexpr std::string_view kTooltipSave = "保存全部分割结果（Ctrl+S）";
inline constexpr std::string_view kTooltipPrev = "上一张（←）";
inline constexpr std::string_view kTooltipNext = "下一张（→）";
inline constexpr std::string_view kTooltipRemoveLast = "删除最后一条线（Delete）";
inline constexpr std::string_view kTooltipUndo = "撤销（Ctrl+Z）";
inline constexpr std::string_view kTooltipRedo = "重做（Ctrl+Y）";
inline constexpr std::string_view kTooltipCopy = "复制线条（Ctrl+C）";
inline constexpr std::string_view kTooltipPaste = "粘贴线条（Ctrl+V）";
inline constexpr std::string_view kTooltipPasteAll = "粘贴到全部图片（Ctrl+Shift+V）";

// The tool bar above the preview.
inline constexpr std::string_view kToolOpen = "打开";
inline constexpr std::string_view kToolAppend = "追加";
inline constexpr std::string_view kToolPrev = "上一张";
inline constexpr std::string_view kToolNext = "下一张";
inline constexpr std::string_view kToolUndo = "撤销";
inline constexpr std::string_view kToolRedo = "重做";
inline constexpr std::string_view kToolZoomOut = "缩小";
inline constexpr std::string_view kToolZoomFit = "适合窗口";
inline constexpr std::string_view kToolZoomActual = "1:1";
inline constexpr std::string_view kToolZoomIn = "放大";
inline constexpr std::string_view kToolFitWidth = "适合宽度";
inline constexpr std::string_view kToolEvenGrid = "均分…";
inline constexpr std::string_view kToolGutters = "识别空白分隔";
inline constexpr std::string_view kToolCopy = "复制线条";
inline constexpr std::string_view kToolPaste = "粘贴线条";
inline constexpr std::string_view kToolPreview = "导出预览…";
inline constexpr std::string_view kToolSave = "保存";
inline constexpr std::string_view kTooltipAppend = "追加图片";
inline constexpr std::string_view kTooltipZoomOut = "缩小（-）";
inline constexpr std::string_view kTooltipZoomFit = "适合窗口（0）";
// The 1 in parentheses is the key, not part of the ratio. The zoom tooltips around it name -, 0, +
// and W in the same way.
inline constexpr std::string_view kTooltipZoomActual = "1:1（1）";
inline constexpr std::string_view kTooltipZoomIn = "放大（+）";
inline constexpr std::string_view kTooltipFitWidth = "适合宽度（W）";
inline constexpr std::string_view kTooltipEvenGrid = "均分";
inline constexpr std::string_view kTooltipGutters = "识别空白分隔";
inline constexpr std::string_view kShowTileNumbers = "显示分块编号";

// Tips.
inline constexpr std::string_view kTips =
    "1. 先导入图片，再在左侧预览区点击划线。\n"
    "2. 横线会自动贯穿整张图，竖线同理。\n"
    "3. 支持把多张图片或整个文件夹直接拖到左侧预览区，会替换当前列表。\n"
    "4. 右侧可设置输出目录，也支持把文件夹直接拖到输出目录区域。";

// Image list.
inline constexpr std::string_view kFileTypeLabel = "图片文件";
// The wording is an ordinal, so {number} counts from 1. A zero-based index needs one added: index
// 0 of 5 images should read "第 1 张 / 共 5 张".
inline constexpr std::string_view kPageInfo = "第 {number} 张 / 共 {count} 张";
inline constexpr std::string_view kSummaryPage = "{number}/{count}";
inline constexpr std::string_view kSummaryCount = "共 {count} 张";
// {source} takes a whole phrase such as kSourceImported, which gives "已导入图片：共 5 张". The phrases
// therefore carry no punctuation at their end.
inline constexpr std::string_view kImported = "{source}：共 {count} 张";
inline constexpr std::string_view kSourceImported = "已导入图片";
inline constexpr std::string_view kSourceOpened = "已加载图片";
inline constexpr std::string_view kSourceDropped = "已替换为新的拖入内容";
inline constexpr std::string_view kNoImagesFound =
    "没有检测到可用图片，支持拖入图片文件或包含图片的文件夹";
inline constexpr std::string_view kSummaryFileTitle = "当前文件";
// The placeholder name contains a space, and the caller's name must match it exactly. For a.png of
// 640 by 480 the result is "a.png（640 × 480）".
inline constexpr std::string_view kSummaryFile = "{file name}（{width} × {height}）";

// Image list panel.
inline constexpr std::string_view kImageColumnNumber = "#";
inline constexpr std::string_view kImageColumnName = "文件名";
inline constexpr std::string_view kImageColumnSize = "尺寸";
inline constexpr std::string_view kImageColumnLines = "线条";
/// The last line of a row in the narrow list, under the name and the size column's text.
inline constexpr std::string_view kImageRowLines = "线条 {lines}";
inline constexpr std::string_view kImageSize = "{width} × {height}";
inline constexpr std::string_view kImageSizeUnknown = "-";
// Says that the image could not be opened, while the dash of kImageSizeUnknown only says that no
// size is known. The list can keep the two states apart only if both texts stay distinct.
inline constexpr std::string_view kImageSizeFailed = "无法打开";
inline constexpr std::string_view kAppendButton = "追加图片…";
// {added} counts the new images and {count} the whole list afterwards: 2 added to 5 gives 2 and 7.
inline constexpr std::string_view kAppended = "已追加 {added} 张图片，共 {count} 张";
inline constexpr std::string_view kNothingToAppend = "没有新的图片可追加";

// Lines rescaled when an image decodes at another size than the one they were placed for.
inline constexpr std::string_view kImageSizeAdjusted = "（已调整）";
inline constexpr std::string_view kLinesAdjusted =
    "{file name} 的实际尺寸为 {w} × {h}，已按比例调整线条";
inline constexpr std::string_view kStepAdjustToSize = "按实际尺寸调整线条";

// {error} takes a finished reason like those failure_text returns, for example "无法打开图片
// a.png：文件不完整或已损坏".
inline constexpr std::string_view kCannotOpenImage = "无法打开图片 {file name}：{error}";

// Reasons of failures, by cause; the system's own reason follows in full-width parentheses.
inline constexpr std::string_view kCauseNoWritePermission = "没有写入权限";
inline constexpr std::string_view kCauseNoReadPermission = "没有读取权限";
inline constexpr std::string_view kCauseNoSpace = "磁盘空间不足";
inline constexpr std::string_view kCauseNameTaken = "路径中已有同名文件";
inline constexpr std::string_view kCauseReadOnly = "磁盘为只读";
inline constexpr std::string_view kCauseFileTooBig = "文件超过系统允许的大小";
inline constexpr std::string_view kCauseMissing = "文件不存在";
inline constexpr std::string_view kCauseNotRegular = "不是普通文件";
// Brings its own parentheses. failure_text returns it without the system's reason, so two pairs
// never follow each other. A newly supported format has to be added to this list and to kUsage.
inline constexpr std::string_view kCauseUnsupportedFormat =
    "不是支持的图片格式（PNG、JPEG、BMP、GIF、WebP）";
inline constexpr std::string_view kCauseCorrupt = "文件不完整或已损坏";
// The limit is typed into the text and must be edited by hand when it changes.
// kCauseBeyondSideLimit instead gets its number from base::kDecoderSideLimit, with the commas
// added by failure_text.
inline constexpr std::string_view kCauseTooManyPixels = "图片过大（超过 400,000,000 像素）";
inline constexpr std::string_view kCauseChangedOnDisk = "图片文件在打开后已被修改或删除";
inline constexpr std::string_view kCauseBeyondSideLimit = "图片的宽或高超过 {limit} 像素，无法解码";
inline constexpr std::string_view kCauseMetadataTooLarge = "图片的元数据过大";
inline constexpr std::string_view kUnknownError = "未知错误";
// With a cause of "没有写入权限" and a reason of "Permission denied" this gives "没有写入权限（Permission
// denied）".
inline constexpr std::string_view kWithSystemReason = "{cause}（{reason}）";

inline constexpr std::string_view kCannotShowImage = "无法显示此图片";

// Unexported lines.
inline constexpr std::string_view kConfirmQuitTitle = "确认退出";
// Asked so that yes is the answer that loses the lines. kConfirmReplace is phrased the same way
// round, and rewording either question must not reverse what yes means.
inline constexpr std::string_view kConfirmQuit = "有尚未导出的分割线，退出后将丢失。确定要退出吗？";
inline constexpr std::string_view kConfirmTitle = "确认";
inline constexpr std::string_view kConfirmReplace =
    "当前列表中有尚未导出的分割线，导入新图片将丢弃它们。是否继续？";

// Split lines.
inline constexpr std::string_view kModeStatus = "当前划线模式：{mode label}";
inline constexpr std::string_view kRemovedLast = "已删除当前图片的最后一条线";
inline constexpr std::string_view kClearedLines = "已清除当前图片的所有线条";

// Drag and drop.
inline constexpr std::string_view kDndEnabled =
    "拖入功能已启用：可拖图片/文件夹到左侧预览区，也可拖文件夹到输出目录区域";
inline constexpr std::string_view kDndUnavailable =
    "未检测到 {extension}，当前可用打开按钮和选择目录按钮";
// The name of the Tcl drag-and-drop package, which fits {extension} in kDndUnavailable. It is an
// identifier and not a word to translate.
inline constexpr std::string_view kDndExtension = "tkdnd";
inline constexpr std::string_view kDropError = "拖放处理错误：{error}";
inline constexpr std::string_view kOutputDropError = "输出目录拖放失败：{error}";
inline constexpr std::string_view kOutputDirSet = "输出目录已设置：{folder}";
inline constexpr std::string_view kOutputDropHint =
    "请拖入文件夹，或拖入位于目标文件夹中的任意文件";

// Output directory.
inline constexpr std::string_view kChooseDirTitle = "选择输出目录";
inline constexpr std::string_view kOutputReset = "已恢复默认输出方式：保存到原图同目录";

// Export.
inline constexpr std::string_view kWarningTitle = "警告";
inline constexpr std::string_view kSuccessTitle = "成功";
inline constexpr std::string_view kOpenImagesFirst = "请先打开图片";
inline constexpr std::string_view kNothingToSave = "没有可保存的分割结果";
inline constexpr std::string_view kSaveFailed = "保存失败：没有可保存的分割结果";
inline constexpr std::string_view kSavedTiles = "已成功分割并保存 {tile total} 张图片";
// The two leading line breaks leave an empty line after the message before it, and the last one
// starts the list of failed images on a line of its own.
inline constexpr std::string_view kFailedHeading = "\n\n以下图片处理失败：\n";
inline constexpr std::string_view kSavedAll = "已保存所有图片的分割结果（输出位置：{location}）";
inline constexpr std::string_view kPartlyDoneTitle = "部分完成";
// The two numbers count different things: {tile total} the tiles written, {failed} the source
// images that failed. Twelve tiles saved and one bad source read "已保存 12 张图片，1 张原图处理失败".
inline constexpr std::string_view kSavedSomeFailed =
    "已保存 {tile total} 张图片，{failed} 张原图处理失败（输出位置：{location}）";
inline constexpr std::string_view kSaveAllFailed = "保存失败：{failed} 张图片处理失败";
inline constexpr std::string_view kBesideSource = "原图同目录";
/// The batch mode's last line when every image was written.
inline constexpr std::string_view kBatchSaved =
    "已保存 {tile total} 张图片（输出位置：{location}）";
/// The part of the batch mode's last line that counts the tiles saved.
inline constexpr std::string_view kSavedTilesCount = "已保存 {tile total} 张图片";
inline constexpr std::string_view kImageError = "处理图片 {file name} 时出错：{error text}";
// Counts tiles within one image, in parentheses so that it can follow an error message.
// kSaveProgress below counts source images instead.
inline constexpr std::string_view kTilesWrittenOfTotal = "（已写入 {written}/{total} 个分块）";
inline constexpr std::string_view kCancelExportButton = "取消导出";
inline constexpr std::string_view kCancelledTitle = "已取消";
inline constexpr std::string_view kExportCancelled = "已取消导出，已保存 {tile total} 张图片";
inline constexpr std::string_view kSaveProgress = "正在保存分割结果：{done}/{total} 张图片";

// Export checks, the export plan window and the export results window.
inline constexpr std::string_view kOutputUnusable = "无法使用输出目录：{location}（{reason}）";
inline constexpr std::string_view kSaveFailedOutput = "保存失败：输出目录不可用";
// A yes here deletes files. The text limits this to tiles of earlier exports that are not part of
// the present split, with {images} for the folders' images and {tiles} for the total over all of
// them.
inline constexpr std::string_view kOldTilesQuestion =
    "{images} 张图片的结果文件夹中有以前导出的其他分块（共 {tiles} 个），它们不属于本次分割。"
    "是否删除这些旧分块？";
// {more} counts the failures not listed: with 25 failures and 10 shown it is 15. The window's name
// in quotes repeats kResultsTitle and must be renamed with it.
inline constexpr std::string_view kMoreFailures =
    "……另有 {more} 张图片处理失败，完整列表见“导出结果”窗口。";
inline constexpr std::string_view kCutShort =
    "\n\n未完成：{file name}（已写入 {written}/{total} 个分块）";
// The template does not split a duration. For 95 seconds the caller passes 1 minute and 35
// seconds.
inline constexpr std::string_view kRemaining = "剩余约 {minutes} 分 {seconds} 秒";
inline constexpr std::string_view kResultsTitle = "导出结果";
inline constexpr std::string_view kResultsColumnName = "文件名";
inline constexpr std::string_view kResultsColumnReason = "原因";
inline constexpr std::string_view kResultsLocation = "输出位置：{location}";
inline constexpr std::string_view kOpenFolderButton = "打开文件夹";
inline constexpr std::string_view kCopyErrorsButton = "复制错误信息";
inline constexpr std::string_view kCloseButton = "关闭";
inline constexpr std::string_view kPreviewButton = "导出预览…";
inline constexpr std::string_view kTooltipPreview = "导出预览（Ctrl+Shift+S）";
inline constexpr std::string_view kPreviewTitle = "导出预览";
inline constexpr std::string_view kPreviewSummary =
    "将导出 {images} 张图片，共 {tiles} 个分块，输出到：{location}";
inline constexpr std::string_view kPreviewColumnExport = "导出";
inline constexpr std::string_view kPreviewColumnName = "文件名";
inline constexpr std::string_view kPreviewColumnTiles = "分块";
inline constexpr std::string_view kPreviewColumnSize = "尺寸";
inline constexpr std::string_view kPreviewColumnFolder = "结果文件夹";
inline constexpr std::string_view kPreviewColumnStatus = "状态";
inline constexpr std::string_view kPreviewGrid = "{rows}×{columns}，{count} 个";
inline constexpr std::string_view kPreviewSize = "{w}×{h}";
// Each end takes a complete size, such as one made with kPreviewSize: "100×50 – 120×60".
inline constexpr std::string_view kPreviewSizeRange = "{smallest} – {largest}";
inline constexpr std::string_view kPreviewChecked = "☑";
inline constexpr std::string_view kPreviewUnchecked = "☐";
inline constexpr std::string_view kStatusNew = "新建";
inline constexpr std::string_view kStatusReplaces = "将替换 {n} 个分块";
inline constexpr std::string_view kStatusOldTiles = "另有 {n} 个旧分块";
inline constexpr std::string_view kStatusUnchanged = "无改动（已导出）";
// Cells without width or height hold no pixels to write; two lines at the same position would give
// such cells.
inline constexpr std::string_view kStatusEmptyCells = "含 {n} 个零宽或零高的格子，已跳过";
inline constexpr std::string_view kStatusSameName = "与 {other} 同名，写入 {folder}";
// The same full-width semicolon as kStatusJoin but a separate constant, so changing one leaves the
// other as it is.
inline constexpr std::string_view kStatusSeparator = "；";
/// After an export: the blank tiles it left unwritten for the image.
inline constexpr std::string_view kStatusBlankSkipped = "上次导出跳过 {n} 个空白分块";
inline constexpr std::string_view kStartExportButton = "开始导出";

// Project files, recovery after a crash and line templates.
inline constexpr std::string_view kSaveProjectButton = "保存工程…";
inline constexpr std::string_view kOpenProjectButton = "打开工程…";
inline constexpr std::string_view kSaveTemplateButton = "保存线条模板…";
inline constexpr std::string_view kApplyTemplateButton = "套用线条模板…";
inline constexpr std::string_view kProjectFileType = "图片分割工程";
inline constexpr std::string_view kTemplateFileType = "线条模板";
inline constexpr std::string_view kProjectOpened =
    "已打开工程：{count} 张图片，{missing} 张找不到，{changed} 张已修改";
// This mark and kImageChangedMark use the words with which kProjectOpened counts missing and
// changed images, so the user can match the totals to the rows.
inline constexpr std::string_view kImageMissingMark = "找不到";
inline constexpr std::string_view kImageChangedMark = "已修改";
inline constexpr std::string_view kProjectTitle = "工程";
inline constexpr std::string_view kConfirmSaveProject = "保存对工程的修改吗？";
inline constexpr std::string_view kProjectRefused = "无法打开工程 {file name}：{reason}";
inline constexpr std::string_view kProjectSaved = "已保存工程 {file name}";
inline constexpr std::string_view kProjectSaveFailed = "无法保存工程 {file name}：{reason}";
// This text and the next two are worded as reasons that fit {reason} in kProjectRefused, which
// already names the file and ends its own part with a colon.
inline constexpr std::string_view kProjectDamaged = "文件已损坏（{detail}）";
inline constexpr std::string_view kProjectNewer = "由更新版本的程序保存（格式版本 {version}）";
inline constexpr std::string_view kNotAProject = "不是图片分割工程文件";
inline constexpr std::string_view kNotATemplate = "不是线条模板文件";
inline constexpr std::string_view kRecoveryTitle = "恢复";
inline constexpr std::string_view kRecoveryQuestion =
    "上次运行未正常结束，是否恢复未保存的分割线？";
inline constexpr std::string_view kRecovered = "已恢复上次未保存的分割线：{count} 张图片";
inline constexpr std::string_view kTemplateDialogTitle = "套用线条模板";
// The size is that of the image the template was made from, not of the image it is about to be
// applied to.
inline constexpr std::string_view kTemplateSummary =
    "{count} 条线，模板图片尺寸 {width} × {height}";
inline constexpr std::string_view kApplyToAll = "应用到全部图片";
inline constexpr std::string_view kStepApplyTemplate = "套用线条模板";
inline constexpr std::string_view kNoLinesForTemplate = "当前图片没有线条可保存为模板";
inline constexpr std::string_view kTemplateSaved = "已保存线条模板 {file name}（{count} 条线）";
inline constexpr std::string_view kTemplateSaveFailed = "无法保存线条模板 {file name}：{reason}";
inline constexpr std::string_view kTemplateRefused = "无法读取线条模板 {file name}：{reason}";
inline constexpr std::string_view kTemplateApplied =
    "已套用线条模板：{lines} 条线，{images} 张图片";

// Export settings panel.
inline constexpr std::string_view kExportSettingsPanel = "导出设置";
inline constexpr std::string_view kFilePatternLabel = "文件名";
inline constexpr std::string_view kFolderPatternLabel = "文件夹";
inline constexpr std::string_view kPadNumbers = "编号补零";
inline constexpr std::string_view kFirstNumberLabel = "起始编号";
inline constexpr std::string_view kOrderLabel = "编号顺序";
// The direction named first runs fastest. In a 2×2 grid this order numbers the top row 1, 2 and
// the bottom row 3, 4; kOrderRowsRightToLeft gives 2, 1 and 4, 3; kOrderColumns gives 1, 3 and 2,
// 4.
inline constexpr std::string_view kOrderRowsLeftToRight = "从左到右，从上到下";
inline constexpr std::string_view kOrderRowsRightToLeft = "从右到左，从上到下";
inline constexpr std::string_view kOrderColumns = "从上到下，从左到右";
inline constexpr std::string_view kFormatLabel = "格式";
inline constexpr std::string_view kQualityLabel = "质量";
inline constexpr std::string_view kLossless = "无损";
// Promises white as the fill for transparent parts, so the text holds only while the JPEG output
// is filled with that colour.
inline constexpr std::string_view kJpegNoAlpha = "JPEG 不支持透明，透明部分将填充为白色";
inline constexpr std::string_view kOverlapLabel = "重叠（像素）";
inline constexpr std::string_view kSkipBlank = "跳过空白分块";
inline constexpr std::string_view kToleranceLabel = "容差";
inline constexpr std::string_view kTrim = "裁掉分块四周的空白";
// The file name is spelled out in the label and has to match the name under which the manifest is
// written.
inline constexpr std::string_view kManifest = "写入清单 tiles.json";
inline constexpr std::string_view kResetSettings = "恢复默认设置";
// The pattern texts that follow give the {reason}: an empty pattern reads "文件名模板无效：模板为空".
inline constexpr std::string_view kPatternInvalid = "文件名模板无效：{reason}";
inline constexpr std::string_view kPatternEmpty = "模板为空";
inline constexpr std::string_view kPatternUnknown = "未知的占位符 {placeholder}";
inline constexpr std::string_view kPatternUnclosed = "花括号不成对";
inline constexpr std::string_view kPatternBadPadding = "补零写法无效：{placeholder}";
inline constexpr std::string_view kPatternSeparator = "不能包含路径分隔符 {char}";
inline constexpr std::string_view kPatternForbidden = "包含文件系统不允许的字符 {char}";
inline constexpr std::string_view kPatternReserved = "文件系统不允许的名称 {name}";
// The names in braces are what the user should type into the pattern, not values to fill in. They
// must reach the screen unchanged, so this text must not be formatted with values for row, column
// or index.
inline constexpr std::string_view kPatternSameNames =
    "同一图片的多个分块会得到相同的名称（请使用 {row} 和 {column}，或 {index}）";
// A fragment with a leading comma, to follow a message that has no closing punctuation, such as
// kSavedTilesCount.
inline constexpr std::string_view kBlankSkipped = "，跳过 {n} 个空白分块";
// 16383 is 2^14 - 1, the largest side the WebP format can store, so the number belongs to the
// format and is not a setting of the program.
inline constexpr std::string_view kCauseOverWebpLimit = "分块超过 WebP 的 16383 像素上限";
// failure_text fills {name} from its reason argument, so whoever reports this cause must pass the
// repeated tile name there.
inline constexpr std::string_view kCauseSameTileNames = "文件名模板使多个分块同名：{name}";

}  // namespace text
