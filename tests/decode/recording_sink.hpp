// The frame sink of the decode tests: keeps every delivered frame; delivery succeeds unless told
// otherwise, and the load counts as cancelled once `cancel` is set (from any thread).
#pragma once

#include <atomic>
#include <vector>

#include "decode/job.hpp"

namespace orvane::decode::testing {

class RecordingSink : public FrameSink {
 public:
  bool deliver(DecodedImage image) override {
    frames.push_back(std::move(image));
    return accept;
  }
  bool cancelled() const override { return cancel.load(); }
  std::vector<DecodedImage> frames;
  bool accept = true;
  std::atomic<bool> cancel{false};
};

}  // namespace orvane::decode::testing
