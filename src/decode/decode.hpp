// The decode step run by a decode thread: the format table picks one of four paths by the file
// name's extension, each delivering DecodedImage records through a FrameSink.
#pragma once

#include <optional>
#include <string>

#include "decode/job.hpp"

namespace orvane::decode {

// Runs the path the extension selects (format_table.hpp). Returns the error text of a failed
// decode, or nothing when the decode ended normally or was stopped at a delivery.
std::optional<std::string> decode_picture(const DecodeJob& job, FrameSink& sink);

}  // namespace orvane::decode
