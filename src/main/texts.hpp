// The viewer's own texts, one named constant each: the window's labels, placeholders and error
// lines, the open dialog's filter name, the status line's pieces and what the program writes to
// standard error. A text that ends in the full-width colon "：" (U+FF1A) is followed directly by a
// description.
#pragma once

#include <string_view>

namespace orvane::app {

// The window's title and the program's name towards the window system.
inline constexpr const char* TEXT_WINDOW_TITLE = "Orvane";

// The toolbar's six buttons, in their order.
inline constexpr std::string_view TEXT_OPEN_PICTURE = "打开图片";
inline constexpr std::string_view TEXT_OPEN_FOLDER = "打开文件夹";
inline constexpr std::string_view TEXT_ZOOM_OUT = "\u2212";  // MINUS SIGN
inline constexpr std::string_view TEXT_ZOOM_IN = "+";
inline constexpr std::string_view TEXT_FIT = "适应窗口";
inline constexpr std::string_view TEXT_ACTUAL_SIZE = "原始尺寸";
// The central area without a picture: nothing opened yet, and a scan or decode under way.
inline constexpr std::string_view TEXT_OPEN_OR_DROP = "打开或拖入图片";
inline constexpr std::string_view TEXT_LOADING = "正在加载…";
// The window's fixed texts. Their glyphs are asked for at creation, so the first frame's font atlas
// holds them and no second atlas build follows the first frame.
inline constexpr std::string_view FIXED_TEXTS[] = {
    TEXT_OPEN_PICTURE, TEXT_OPEN_FOLDER, TEXT_ZOOM_OUT,     TEXT_ZOOM_IN,
    TEXT_FIT,          TEXT_ACTUAL_SIZE, TEXT_OPEN_OR_DROP, TEXT_LOADING};

// The open-picture dialog's one filter.
inline constexpr const char* TEXT_PICTURE_FILTER = "图片";

// Texts shown in place of a picture.
inline constexpr const char* TEXT_NO_PICTURES = "当前目录没有支持的图片";
inline constexpr const char* TEXT_TEXTURE_OUT_OF_MEMORY = "显存不足，无法显示这张图片";
inline constexpr const char* TEXT_TEXTURE_FAILED = "无法创建图片纹理：";  // + the GL error's name
// A frame whose pixel buffer is not width x height x 4 bytes (no decoder sends one).
inline constexpr const char* TEXT_PIXELS_DO_NOT_MATCH_SIZE = "图片数据与尺寸不符";

// The status line: name, TEXT_STATUS_GAP, width, TEXT_STATUS_TIMES, height, TEXT_STATUS_GAP,
// percent, TEXT_STATUS_PERCENT, position, TEXT_STATUS_OF, count.
inline constexpr std::string_view TEXT_STATUS_GAP = "    ";        // four spaces
inline constexpr std::string_view TEXT_STATUS_TIMES = " \u00D7 ";  // MULTIPLICATION SIGN
inline constexpr std::string_view TEXT_STATUS_PERCENT = "%";
inline constexpr std::string_view TEXT_STATUS_OF = " / ";
inline constexpr std::string_view TEXT_ELLIPSIS = "\u2026";     // a name shortened in its middle
inline constexpr std::string_view TEXT_REPLACEMENT = "\uFFFD";  // a character that breaks the line

// Standard error: a failure of the window system ends the program with TEXT_ERROR_PREFIX, the
// failure's description and a line break. The icon's texts precede a fatal stop.
inline constexpr const char* TEXT_ERROR_PREFIX = "Error: ";
inline constexpr const char* TEXT_ICON_INVALID = "embedded app icon is invalid: ";
inline constexpr const char* TEXT_ICON_OUT_OF_MEMORY = "out of memory";
inline constexpr const char* TEXT_ICON_WRONG_SIZE = "the icon is not %u x %u pixels";  // side, side

}  // namespace orvane::app
