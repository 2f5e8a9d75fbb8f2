// Scan and decode threads, the process-wide decode lock and the only way a decode thread sends.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "browser/messages.hpp"
#include "decode/decode.hpp"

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

// What a scan thread or a decode thread runs once it may: scan_folder and decode::decode_picture
// in the overloads above; the tests put steps of their own here.
using ScanStep = std::function<Result<FolderListing>(const std::filesystem::path&)>;
using DecodeStep =
    std::function<std::optional<std::string>(const decode::DecodeJob&, decode::FrameSink&)>;
Receiver<ScanMessage> spawn_scan(std::filesystem::path path, RepaintHandle repaint, ScanStep step);
PendingLoad spawn_decode(std::filesystem::path path, RepaintHandle repaint, float svg_scale,
                         uint64_t max_texture_side, DecodeStep step);

// Delivers one message: false when the load is cancelled or its receiver is gone; waits in
// RETRY_INTERVAL sleeps while the channel is full.
bool send_load_message(DecodeRequest& request, LoadMessage message);

}  // namespace orvane::browser
