// Scan and decode threads, the process-wide decode lock and the only way a decode thread sends.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>

#include "browser/messages.hpp"

namespace orvane::browser {

inline constexpr std::chrono::milliseconds RETRY_INTERVAL{10};

// Only ever try-locked; the decode thread holding it is the only one decoding.
std::mutex& decode_lock();
#define DECODE_LOCK (::orvane::browser::decode_lock())

// Starts a detached scan thread and returns the receiving end of its unbounded channel.
Receiver<ScanMessage> spawn_scan(std::filesystem::path path, RepaintHandle repaint);

// Starts a detached decode thread for the path and returns its pending load.
PendingLoad spawn_decode(std::filesystem::path path, RepaintHandle repaint, float svg_scale,
                         uint64_t max_texture_side);

// Delivers one message: false when the load is cancelled or its receiver is gone; waits in
// RETRY_INTERVAL sleeps while the channel is full.
bool send_load_message(DecodeRequest& request, LoadMessage message);

}  // namespace orvane::browser
