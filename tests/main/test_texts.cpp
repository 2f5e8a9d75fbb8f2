// The viewer's texts, byte for byte: the one place the tests spell them out; every other test
// refers to them by name.
#include <gtest/gtest.h>

#include <string_view>

#include "main/texts.hpp"

namespace orvane::app {
namespace {

struct TextCase {
  const char* name;
  std::string_view text;
  std::string_view expected;
};

TEST(ViewerTexts, EachNamedTextHasItsExactWording) {
  const TextCase cases[] = {
      {"TEXT_WINDOW_TITLE", TEXT_WINDOW_TITLE, "Orvane"},
      {"TEXT_OPEN_PICTURE", TEXT_OPEN_PICTURE, "打开图片"},
      {"TEXT_OPEN_FOLDER", TEXT_OPEN_FOLDER, "打开文件夹"},
      {"TEXT_ZOOM_OUT", TEXT_ZOOM_OUT, "\xE2\x88\x92"},  // U+2212 MINUS SIGN
      {"TEXT_ZOOM_IN", TEXT_ZOOM_IN, "+"},
      {"TEXT_FIT", TEXT_FIT, "适应窗口"},
      {"TEXT_ACTUAL_SIZE", TEXT_ACTUAL_SIZE, "原始尺寸"},
      {"TEXT_OPEN_OR_DROP", TEXT_OPEN_OR_DROP, "打开或拖入图片"},
      {"TEXT_LOADING", TEXT_LOADING, "正在加载\xE2\x80\xA6"},  // U+2026 HORIZONTAL ELLIPSIS
      {"TEXT_PICTURE_FILTER", TEXT_PICTURE_FILTER, "图片"},
      {"TEXT_NO_PICTURES", TEXT_NO_PICTURES, "当前目录没有支持的图片"},
      {"TEXT_TEXTURE_OUT_OF_MEMORY", TEXT_TEXTURE_OUT_OF_MEMORY, "显存不足，无法显示这张图片"},
      {"TEXT_TEXTURE_FAILED", TEXT_TEXTURE_FAILED, "无法创建图片纹理："},
      {"TEXT_PIXELS_DO_NOT_MATCH_SIZE", TEXT_PIXELS_DO_NOT_MATCH_SIZE, "图片数据与尺寸不符"},
      {"TEXT_STATUS_GAP", TEXT_STATUS_GAP, "    "},
      {"TEXT_STATUS_TIMES", TEXT_STATUS_TIMES, " \xC3\x97 "},  // U+00D7 MULTIPLICATION SIGN
      {"TEXT_STATUS_PERCENT", TEXT_STATUS_PERCENT, "%"},
      {"TEXT_STATUS_OF", TEXT_STATUS_OF, " / "},
      {"TEXT_ELLIPSIS", TEXT_ELLIPSIS, "\xE2\x80\xA6"},
      {"TEXT_REPLACEMENT", TEXT_REPLACEMENT, "\xEF\xBF\xBD"},  // U+FFFD
      {"TEXT_ERROR_PREFIX", TEXT_ERROR_PREFIX, "Error: "},
      {"TEXT_ICON_INVALID", TEXT_ICON_INVALID, "embedded app icon is invalid: "},
      {"TEXT_ICON_OUT_OF_MEMORY", TEXT_ICON_OUT_OF_MEMORY, "out of memory"},
      {"TEXT_ICON_WRONG_SIZE", TEXT_ICON_WRONG_SIZE, "the icon is not %u x %u pixels"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

}  // namespace
}  // namespace orvane::app
