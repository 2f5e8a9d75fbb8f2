// The scan's and the threads' texts, byte for byte: the one place the tests spell them out; every
// other test refers to them by name.
#include <gtest/gtest.h>

#include <string_view>

#include "browser/texts.hpp"

namespace orvane::browser {
namespace {

struct TextCase {
  const char* name;
  std::string_view text;
  std::string_view expected;
};

TEST(BrowserTexts, EachNamedTextHasItsExactWording) {
  const TextCase cases[] = {
      {"TEXT_CANNOT_OPEN_PATH", TEXT_CANNOT_OPEN_PATH, "无法打开路径："},
      {"TEXT_UNSUPPORTED_FORMAT", TEXT_UNSUPPORTED_FORMAT, "不支持此文件格式"},
      {"TEXT_NO_FOLDER", TEXT_NO_FOLDER, "无法获取文件夹"},
      {"TEXT_CANNOT_READ_FOLDER", TEXT_CANNOT_READ_FOLDER, "无法读取文件夹："},
      {"TEXT_CANNOT_READ_ENTRY", TEXT_CANNOT_READ_ENTRY, "无法读取目录项："},
      {"TEXT_SCAN_INTERNAL_FAILURE", TEXT_SCAN_INTERNAL_FAILURE, "扫描文件夹时发生内部错误"},
      {"TEXT_DECODE_INTERNAL_FAILURE", TEXT_DECODE_INTERNAL_FAILURE, "解码图片时发生内部错误"},
      {"TEXT_THREAD_NOT_STARTED", TEXT_THREAD_NOT_STARTED, "无法启动后台线程："},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

}  // namespace
}  // namespace orvane::browser
