// orvane-svg-render.exe: the guarded SVG renderer of the Windows build. The viewer starts it
// inside a Job Object that caps its memory and kills it with the viewer, with its standard input
// and output on two anonymous pipes that carry the protocol of decode/formats/svg/svg_protocol.hpp
// (no other handle is inherited). It draws with librsvg, as on Linux, and finds fonts through
// fontconfig over the Windows font folders. It exits when its request pipe closes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/formats/svg/svg_protocol.hpp"
#include "svg_render/answer.hpp"
#include "svg_render/fonts_windows.hpp"
#include "svg_render/render_document.hpp"

namespace {

using namespace orvane::decode::svg_wire;

HANDLE requests = nullptr;
HANDLE responses = nullptr;

bool read_exact(void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30));
    if (!ReadFile(requests, out, chunk, &got, nullptr) || got == 0) return false;
    out += got;
    size -= got;
  }
  return true;
}

bool write_exact(const void* buffer, size_t size) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30));
    if (!WriteFile(responses, in, chunk, &put, nullptr) || put == 0) return false;
    in += put;
    size -= put;
  }
  return true;
}

bool serve(const RequestHeader& request, std::span<const uint8_t> data) {
  return orvane::svg_render::write_answer(
      orvane::svg_render::render_svg_document(data, request.svg_scale, request.max_texture_side), 0,
      write_exact);
}

}  // namespace

int main() {
  // A fault ends the process quietly (the viewer reports it) instead of opening a dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  requests = GetStdHandle(STD_INPUT_HANDLE);
  responses = GetStdHandle(STD_OUTPUT_HANDLE);
  if (requests == nullptr || requests == INVALID_HANDLE_VALUE || responses == nullptr ||
      responses == INVALID_HANDLE_VALUE) {
    return 2;
  }
  orvane::svg_render::silence_library_logging();
  // Without fonts a document still draws, only its text does not.
  orvane::svg_render::use_windows_fonts();

  for (;;) {
    RequestHeader request;
    if (!read_exact(&request, sizeof request)) return 0;
    if (check_request(request)) return 2;
    std::vector<uint8_t> data(request.data_size);
    if (!read_exact(data.data(), data.size())) return 2;
    if (!serve(request, data)) return 3;
  }
}
