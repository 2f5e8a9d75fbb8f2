// Scan and decode threads, the process-wide decode lock and the only way a decode thread sends.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "browser/messages.hpp"
#include "decode/job.hpp"
#include "decode/sizing.hpp"

namespace orvane::browser {

inline constexpr std::chrono::milliseconds RETRY_INTERVAL{10};
// A send waits this long at most for room before it looks at its cancel flag again. A load is
// cancelled as its receiver goes, which ends the wait at once; this bounds the wait where only
// the flag was raised.
inline constexpr std::chrono::milliseconds ROOM_WAIT_LIMIT{250};

// Only ever try-locked; the decode thread holding it is the only one decoding.
std::mutex& decode_lock();
#define DECODE_LOCK (::orvane::browser::decode_lock())

// How many scan and decode threads are running (or were made and not yet ended). A thread counts
// until its request, channel end and repaint handle are gone.
size_t background_threads();
// Waits until no scan or decode thread runs, at most until the deadline; false on the deadline.
// For the end of the process (after every load was cancelled): a thread still running while the
// C runtime destroys its static objects at exit can crash the process on Windows.
bool wait_for_background_threads(std::chrono::steady_clock::time_point deadline);

// Starts a detached scan thread and returns the receiving end of its unbounded channel. When no
// thread can be started, the channel holds the Failed message that says so.
Receiver<ScanMessage> spawn_scan(std::filesystem::path path, RepaintHandle repaint);

// What a load asks for besides the picture: a display copy for the target first, or only that.
struct DisplayRequest {
  std::optional<decode::DisplayTarget> target;
  bool only = false;
  // The ICC profile of the display (null for sRGB).
  std::shared_ptr<const std::vector<uint8_t>> profile = nullptr;
};

// Starts a detached decode thread for the path and returns its pending load (holding a Failed
// message when no thread can be started).
PendingLoad spawn_decode(std::filesystem::path path, RepaintHandle repaint, float svg_scale,
                         uint64_t max_texture_side, DisplayRequest display = {});

// What a scan thread or a decode thread runs once it may: scan_folder and decode::decode_picture
// in the overloads above; the tests put steps of their own here.
using ScanStep = std::function<Result<FolderListing>(const std::filesystem::path&)>;
using DecodeStep =
    std::function<std::optional<std::string>(const decode::DecodeJob&, decode::FrameSink&)>;
Receiver<ScanMessage> spawn_scan(std::filesystem::path path, RepaintHandle repaint, ScanStep step);
PendingLoad spawn_decode(std::filesystem::path path, RepaintHandle repaint, float svg_scale,
                         uint64_t max_texture_side, DecodeStep step, DisplayRequest display = {});

// Delivers one message: false when the load is cancelled or its receiver is gone; while the
// channel is full it waits for the receiver to take the value there (an animation's next frame
// waits so until the one on screen has had its time), waking for nothing else.
bool send_load_message(DecodeRequest& request, LoadMessage message);

}  // namespace orvane::browser
