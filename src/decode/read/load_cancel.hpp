// Cancelling a load while a decoder is reading its file. The decoders read through library
// callbacks (libjpeg's source manager, libspng's and giflib's read functions, libtiff's read
// procedure) and whole-file reads, none of which sees the request; each looks here before every
// buffer fill, so a file that keeps a decoder reading (gigabytes of zeros where libjpeg looks for
// a marker, huge chunks libspng skips) lets go of the decode thread within one fill once the load
// is cancelled.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "decode/texts.hpp"

namespace orvane::decode {

class FrameSink;  // decode/job.hpp

// The most a reading path reads between two looks at the load's cancel flag.
inline constexpr size_t CANCEL_READ_STEP = size_t{4} << 20;

// The decoders of this thread answer to the sink's cancel flag while the scope lives
// (decode_raster, stream_gif, decode_icon and rasterize_svg open one for their request). Scopes
// nest; the thread keeps a plain pointer only (see DisplayProfileScope for why).
class CancelScope {
 public:
  explicit CancelScope(const FrameSink& sink);
  // A thread a decoder starts to share its work answers to the same load as the thread that
  // started it: it opens a scope over that thread's current_cancel_sink() (null: no scope).
  explicit CancelScope(const FrameSink* sink);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const FrameSink* previous_;
};

// True once the innermost scope's load has been cancelled; false without a scope.
bool load_cancelled();

// The innermost scope's sink on this thread; null without a scope.
const FrameSink* current_cancel_sink();

// A path's error text, or nothing when the load it ran for has been cancelled meanwhile (the
// error may only say that a read stopped for it).
std::optional<std::string> unless_cancelled(std::optional<std::string> error);

// fread of length bytes in pieces of at most CANCEL_READ_STEP, looking at the cancel flag before
// each piece. The bytes read; fewer at the end of the file, on an error (ferror) or when the
// load was cancelled (load_cancelled).
size_t read_unless_cancelled(std::FILE* file, void* out, size_t length);

}  // namespace orvane::decode
