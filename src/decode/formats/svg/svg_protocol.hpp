// Wire format between the decode thread and the SVG render helper (orvane-svg-render). Both ends
// are built together and run on the same machine, so the headers travel in native byte order.
//
// Request, decode thread -> helper (helper's fd 3):  RequestHeader, then data_size bytes of file
// data. Response, helper -> decode thread (helper's fd 4): ResponseHeader, then payload_size bytes:
//   status RENDERED: width * height * 4 bytes of premultiplied RGBA8, rows top to bottom;
//   status FAILED:   the error text in UTF-8 (at most MAX_ERROR_TEXT bytes).
// The helper answers each request with exactly one response and then waits for the next one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::decode::svg_wire {

inline constexpr uint32_t REQUEST_MAGIC = 0x52565331;   // "1SVR"
inline constexpr uint32_t RESPONSE_MAGIC = 0x52565332;  // "2SVR"
inline constexpr uint32_t MAX_ERROR_TEXT = 4096;

// File descriptors of the helper that carry the two directions; 0 to 2 point at /dev/null.
inline constexpr int HELPER_REQUEST_FD = 3;
inline constexpr int HELPER_RESPONSE_FD = 4;

enum class Status : uint32_t { RENDERED = 1, FAILED = 2 };

// The CPU time one document may take in the helper, in seconds: the helper's CPU limit ends it
// with SIGXCPU past that, which the viewer reports as the render's time-out. (The viewer's own
// wall-clock bound, well above this, covers a helper that is stopped or starved.)
inline constexpr uint32_t DOCUMENT_CPU_SECONDS = 10;
inline constexpr uint32_t MAX_DOCUMENT_CPU_SECONDS = 3600;

struct RequestHeader {
  uint32_t magic = REQUEST_MAGIC;
  uint32_t data_size = 0;
  float svg_scale = 1.0f;
  uint32_t cpu_seconds = DOCUMENT_CPU_SECONDS;  // this document's budget, 1 to the maximum
  uint64_t max_texture_side = 0;
};
static_assert(sizeof(RequestHeader) == 24);

// Response flag: this was the helper's last answer; it exits now and a new one takes the next
// document (its CPU allowance under an inherited hard limit could not cover another).
inline constexpr uint32_t RESPONSE_RETIRING = 1;

struct ResponseHeader {
  uint32_t magic = RESPONSE_MAGIC;
  uint32_t status = 0;
  uint32_t intrinsic_width = 0;
  uint32_t intrinsic_height = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t payload_size = 0;
  uint32_t flags = 0;
  uint32_t reserved = 0;
};
static_assert(sizeof(ResponseHeader) == 40);

// A description of what is wrong with a header, or nothing when it may be acted upon.
std::optional<std::string> check_request(const RequestHeader& header);
std::optional<std::string> check_response(const ResponseHeader& header);

}  // namespace orvane::decode::svg_wire
