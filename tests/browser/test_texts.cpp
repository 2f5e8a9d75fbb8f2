// The scan's and the threads' texts, byte for byte (see common/named_texts.hpp).
#include <gtest/gtest.h>

#include <string_view>

#include "browser/texts.hpp"
#include "common/named_texts.hpp"

namespace orvane::browser {
namespace {

// Repeats the wording of eight message constants as literals and hands the pairs to a shared
// checker, so rewording a constant also means editing its row here.
TEST(BrowserTexts, EachNamedTextHasItsExactWording) {
  // TEXT_CANNOT_OPEN_PATH, TEXT_CANNOT_READ_FOLDER and TEXT_THREAD_NOT_STARTED end in a full-width
  // colon because the system's error text follows directly, with no space between.
  const test_support::NamedText table[] = {
      ORVANE_NAMED_TEXT(TEXT_CANNOT_OPEN_PATH, "无法打开路径："),
      ORVANE_NAMED_TEXT(TEXT_UNSUPPORTED_FORMAT, "不支持此文件格式"),
      ORVANE_NAMED_TEXT(TEXT_NO_FOLDER, "无法获取文件夹"),
      ORVANE_NAMED_TEXT(TEXT_CANNOT_READ_FOLDER, "无法读取文件夹："),
      ORVANE_NAMED_TEXT(TEXT_CANNOT_READ_ENTRY, "无法读取目录项："),
      ORVANE_NAMED_TEXT(TEXT_SCAN_INTERNAL_FAILURE, "扫描文件夹时发生内部错误"),
      ORVANE_NAMED_TEXT(TEXT_DECODE_INTERNAL_FAILURE, "解码图片时发生内部错误"),
      ORVANE_NAMED_TEXT(TEXT_THREAD_NOT_STARTED, "无法启动后台线程："),
  };
  test_support::expect_exact_texts(table);
}

}  // namespace
}  // namespace orvane::browser
