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
#include "decode/decoded_image.hpp"
#include "decode/job.hpp"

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

  PendingLoad(Receiver<LoadMessage> r, CancelFlag c)
      : receiver(std::move(r)), cancel(std::move(c)) {}
  PendingLoad(PendingLoad&&) noexcept = default;
  PendingLoad& operator=(PendingLoad&& other) noexcept;
  PendingLoad(const PendingLoad&) = delete;
  PendingLoad& operator=(const PendingLoad&) = delete;
  // Raises the cancel flag before the receiver and the flag are released.
  ~PendingLoad();
};

// Everything a decode thread owns: the decode's own job, and the ends it reports through.
struct DecodeRequest {
  DecodeRequest(decode::DecodeJob decode_job, CancelFlag flag, Sender<LoadMessage> sending_end,
                RepaintHandle repaint_handle)
      : job(std::move(decode_job)),
        cancel(std::move(flag)),
        sender(std::move(sending_end)),
        repaint(std::move(repaint_handle)) {}

  decode::DecodeJob job;
  CancelFlag cancel;
  Sender<LoadMessage> sender;
  RepaintHandle repaint;
};

}  // namespace orvane::browser
