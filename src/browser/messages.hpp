// The messages that scan and decode threads send, the decode request and the pending load.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "browser/channel.hpp"
#include "browser/repaint.hpp"
#include "browser/scan.hpp"
#include "decode/decode.hpp"
#include "decode/decoded_image.hpp"

namespace orvane::browser {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct ScanListed {
  FolderListing listing;
};
struct ScanFailed {
  std::string text;
};
using ScanMessage = std::variant<ScanListed, ScanFailed>;

struct LoadFrame {
  decode::DecodedImage image;
};
struct LoadFailed {
  std::string text;
};
using LoadMessage = std::variant<LoadFrame, LoadFailed>;

// Capacity-one channel of one load, read by the UI thread.
struct PendingLoad {
  Receiver<LoadMessage> receiver;
  CancelFlag cancel;

  PendingLoad(Receiver<LoadMessage> r, CancelFlag c) : receiver(std::move(r)), cancel(std::move(c)) {}
  PendingLoad(PendingLoad&&) noexcept = default;
  PendingLoad& operator=(PendingLoad&& other) noexcept;
  PendingLoad(const PendingLoad&) = delete;
  PendingLoad& operator=(const PendingLoad&) = delete;
  // Raises the cancel flag before the receiver and the flag are released.
  ~PendingLoad();
};

// Everything a decode thread owns.
struct DecodeRequest {
  DecodeRequest(std::filesystem::path picture, float scale, uint64_t max_side, CancelFlag flag,
                Sender<LoadMessage> sending_end, RepaintHandle repaint_handle,
                std::optional<decode::DisplayTarget> display_target = std::nullopt,
                bool only_display = false)
      : path(std::move(picture)),
        svg_scale(scale),
        max_texture_side(max_side),
        cancel(std::move(flag)),
        sender(std::move(sending_end)),
        repaint(std::move(repaint_handle)),
        display(display_target),
        display_only(only_display) {}

  std::filesystem::path path;
  float svg_scale = 1.0f;
  uint64_t max_texture_side = 0;
  CancelFlag cancel;
  Sender<LoadMessage> sender;
  RepaintHandle repaint;
  // Raster pictures larger than this are delivered as a display copy first (decode::DecodeJob).
  std::optional<decode::DisplayTarget> display;
  bool display_only = false;
  // The display's ICC profile (null: sRGB), handed down like the maximum texture side.
  std::shared_ptr<const std::vector<uint8_t>> display_profile = nullptr;
};

}  // namespace orvane::browser
