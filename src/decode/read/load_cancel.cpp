/*
 * Keeps one sink pointer per thread, swapped in and restored by scopes, so code deep inside a
 * decoder can ask whether its load was cancelled.
 */
#include "decode/read/load_cancel.hpp"

#include <algorithm>
#include <utility>

#include "decode/job.hpp"

namespace orvane::decode {
namespace {

// The innermost CancelScope's sink on this thread, or null.
thread_local const FrameSink* current_sink = nullptr;

}  // namespace

CancelScope::CancelScope(const FrameSink& sink) : CancelScope(&sink) {}

CancelScope::CancelScope(const FrameSink* sink) : previous_(std::exchange(current_sink, sink)) {}

// Puts back what the constructor displaced, so scopes must end innermost first, on the thread that
// opened them.
CancelScope::~CancelScope() { current_sink = previous_; }

bool load_cancelled() { return current_sink != nullptr && current_sink->cancelled(); }

const FrameSink* current_cancel_sink() { return current_sink; }

std::optional<std::string> unless_cancelled(std::optional<std::string> error) {
  if (error && load_cancelled()) return std::nullopt;
  return error;
}

size_t read_unless_cancelled(std::FILE* file, void* out, size_t length) {
  auto* bytes = static_cast<unsigned char*>(out);
  size_t done = 0;
  while (done < length) {
    if (load_cancelled()) break;
    // A 10 MiB request is read as 4, 4 and 2 MiB.
    const size_t piece = std::min(length - done, CANCEL_READ_STEP);
    const size_t got = std::fread(bytes + done, 1, piece, file);
    done += got;
    // A short piece means end of file or an error, so asking again is pointless.
    if (got < piece) break;
  }
  return done;
}

}  // namespace orvane::decode
