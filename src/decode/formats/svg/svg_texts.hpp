// Error texts of the SVG path, shared by the decode thread's side and the render helper.
#pragma once

namespace orvane::decode::svg_text {

inline constexpr const char* FILE_TOO_LARGE = "SVG 文件过大";
inline constexpr const char* INVALID_PIXEL_SIZE = "SVG 尺寸无效";
inline constexpr const char* OVER_MEMORY_LIMIT = "SVG 超出内存限制";
inline constexpr const char* CANNOT_ALLOCATE = "无法分配 SVG 图像";
inline constexpr const char* RENDER_FAILED = "SVG 渲染失败";

// Failures of the guarded renderer process itself.
inline constexpr const char* RENDERER_CRASHED = "SVG 渲染器崩溃";
inline constexpr const char* RENDERER_TIMED_OUT = "SVG 渲染超时";
inline constexpr const char* RENDERER_BAD_OUTPUT = "SVG 渲染器输出无效";
inline constexpr const char* RENDERER_NOT_STARTED = "无法启动 SVG 渲染器";

// Parser texts.
inline constexpr const char* NOT_UTF8 = "provided data has not an UTF-8 encoding";
inline constexpr const char* BAD_GZIP = "provided data has a malformed GZip content";
inline constexpr const char* INVALID_SIZE = "SVG has an invalid size";
inline constexpr const char* TOO_MANY_ELEMENTS =
    "the maximum number of SVG elements has been reached";
inline constexpr const char* PARSE_FAILED_PREFIX = "SVG data parsing failed cause ";

}  // namespace orvane::decode::svg_text
