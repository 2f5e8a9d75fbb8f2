// The viewer's texts, byte for byte (see common/named_texts.hpp).
#include <gtest/gtest.h>

#include <string_view>

#include "common/named_texts.hpp"
#include "main/texts.hpp"

namespace orvane::app {
namespace {

TEST(ViewerTexts, EachNamedTextHasItsExactWording) {
  // Characters that are easily mistaken for others are spelled as UTF-8 bytes: U+2212 looks like a
  // hyphen and U+00D7 like the letter x. The four spaces of the gap and the spaced multiplication
  // sign also appear literally in the expected lines of test_status_line.cpp.
  const test_support::NamedText table[] = {
      ORVANE_NAMED_TEXT(TEXT_WINDOW_TITLE, "Orvane"),
      ORVANE_NAMED_TEXT(TEXT_OPEN_PICTURE, "打开图片"),
      ORVANE_NAMED_TEXT(TEXT_OPEN_FOLDER, "打开文件夹"),
      ORVANE_NAMED_TEXT(TEXT_ZOOM_OUT, "\xE2\x88\x92"),  // U+2212 MINUS SIGN
      ORVANE_NAMED_TEXT(TEXT_ZOOM_IN, "+"),
      ORVANE_NAMED_TEXT(TEXT_FIT, "适应窗口"),
      ORVANE_NAMED_TEXT(TEXT_ACTUAL_SIZE, "原始尺寸"),
      ORVANE_NAMED_TEXT(TEXT_OPEN_OR_DROP, "打开或拖入图片"),
      ORVANE_NAMED_TEXT(TEXT_LOADING, "正在加载\xE2\x80\xA6"),  // U+2026 HORIZONTAL ELLIPSIS
      ORVANE_NAMED_TEXT(TEXT_PICTURE_FILTER, "图片"),
      ORVANE_NAMED_TEXT(TEXT_NO_PICTURES, "当前目录没有支持的图片"),
      ORVANE_NAMED_TEXT(TEXT_TEXTURE_OUT_OF_MEMORY, "显存不足，无法显示这张图片"),
      ORVANE_NAMED_TEXT(TEXT_TEXTURE_FAILED, "无法创建图片纹理："),
      ORVANE_NAMED_TEXT(TEXT_PIXELS_DO_NOT_MATCH_SIZE, "图片数据与尺寸不符"),
      ORVANE_NAMED_TEXT(TEXT_STATUS_GAP, "    "),
      ORVANE_NAMED_TEXT(TEXT_STATUS_TIMES, " \xC3\x97 "),  // U+00D7 MULTIPLICATION SIGN
      ORVANE_NAMED_TEXT(TEXT_STATUS_PERCENT, "%"),
      ORVANE_NAMED_TEXT(TEXT_STATUS_OF, " / "),
      ORVANE_NAMED_TEXT(TEXT_ELLIPSIS, "\xE2\x80\xA6"),
      ORVANE_NAMED_TEXT(TEXT_REPLACEMENT, "\xEF\xBF\xBD"),  // U+FFFD
      ORVANE_NAMED_TEXT(TEXT_ERROR_PREFIX, "Error: "),
      ORVANE_NAMED_TEXT(TEXT_ICON_INVALID, "embedded app icon is invalid: "),
      ORVANE_NAMED_TEXT(TEXT_ICON_OUT_OF_MEMORY, "out of memory"),
      ORVANE_NAMED_TEXT(TEXT_ICON_WRONG_SIZE, "the icon is not %u x %u pixels"),
  };
  test_support::expect_exact_texts(table);
}

}  // namespace
}  // namespace orvane::app
