// The texts of the folder scan and the background threads, one named constant each. A text that
// ends in the full-width colon "：" (U+FF1A) is followed directly by a description (the system's
// text for an OS error, see base/os_error.hpp).
#pragma once

namespace orvane::browser {

// Folder scan (scan.cpp), in the order of its steps.
inline constexpr const char* TEXT_CANNOT_OPEN_PATH = "无法打开路径：";  // + why the path failed
inline constexpr const char* TEXT_UNSUPPORTED_FORMAT = "不支持此文件格式";
inline constexpr const char* TEXT_NO_FOLDER = "无法获取文件夹";  // the path has no parent
inline constexpr const char* TEXT_CANNOT_READ_FOLDER = "无法读取文件夹：";
inline constexpr const char* TEXT_CANNOT_READ_ENTRY = "无法读取目录项：";

// Failures that no decoder or scan step reports itself: an exception escaping it (most likely an
// allocation failure), or a thread that ended without sending anything.
inline constexpr const char* TEXT_SCAN_INTERNAL_FAILURE = "扫描文件夹时发生内部错误";
inline constexpr const char* TEXT_DECODE_INTERNAL_FAILURE = "解码图片时发生内部错误";
// A scan or decode thread the system refused to start; the system's description follows.
inline constexpr const char* TEXT_THREAD_NOT_STARTED = "无法启动后台线程：";

}  // namespace orvane::browser
