// The format table: every picture format the viewer reads, one row each, in the manner of an
// image-decoder registry. A row names the format and gives its extensions, its signature test,
// the decoding path a file with one of its extensions takes, its raster decoder and, where the
// format has one, its decoder straight to a size. The browser's extension list and the open
// dialog's filter, the path choice, the sniffing and the raster path's decoder choice all read it;
// adding a format is one row here and the decoder's own files under formats/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orvane::decode {

// The table is read by the browser too, which needs the names and extensions only: the types the
// decoders take and give are declared here, defined in raster_picture.hpp, memory_budget.hpp and
// sizing.hpp.
class MemoryBudget;
struct RasterPicture;
struct ReducedPicture;
struct DisplayTarget;

// The four decoding paths, chosen by the file name's extension: the raster path (one still
// picture, its format recognised by signature first), the animated GIF path, the icon path and
// the SVG path.
enum class DecodePath { Raster, Gif, Icon, Svg };

// A decoder of the raster path: reads an open file (8192-byte buffered, positioned at the start)
// under the working-memory budget. It refuses a side above MAX_IMAGE_SIDE with TEXT_SIZE_LIMIT
// right after reading the header, charges its working memory to the budget (TEXT_MEMORY_LIMIT when
// refused) and turns every library error into one short text.
using RasterDecoder = Result<RasterPicture> (*)(std::FILE* file, MemoryBudget& budget);

// A decoder straight to a display copy for the target (stored orientation, not yet upright), which
// is on screen well before the whole picture could be. Absent when the picture is not larger
// than the target.
struct DecodeToSize {
  Result<std::optional<ReducedPicture>> (*decode)(std::FILE* file, MemoryBudget& budget,
                                                  const DisplayTarget& target) = nullptr;
  // Whether this file can be decoded so (position restored); null: every file of the format.
  bool (*applies)(std::FILE* file) = nullptr;
  // The whole picture too goes through it when larger than the largest texture, decoded at the
  // reduced size and never held whole.
  bool whole_picture = false;
};

struct Format {
  std::string_view name;
  // Lower-case ASCII, the usual one first.
  std::span<const std::string_view> extensions;
  // True when the first bytes (at most SNIFF_LENGTH) are this format's; null: known by its
  // extension only.
  bool (*signature)(std::span<const uint8_t> head) = nullptr;
  DecodePath path = DecodePath::Raster;
  // The raster path's decoder of this content (also when another extension brought it there);
  // null: never decoded by the raster path.
  RasterDecoder decode = nullptr;
  const DecodeToSize* to_size = nullptr;
};

// Enough for the longest signature a row looks at ("RIFF" size "WEBP").
inline constexpr size_t SNIFF_LENGTH = 16;

// Every row, in the order of the open dialog's filter.
std::span<const Format> formats();

// Every row's extensions, in table order.
std::span<const std::string_view> format_extensions();

// The row whose signature the first bytes match; null for none.
const Format* sniff_format(std::span<const uint8_t> head);

// The row that lists the extension, ASCII letters folded; null for none. A byte outside ASCII
// (any part of a UTF-8 sequence, valid or not) never matches.
const Format* format_for_extension(std::string_view extension);

// The lower-cased (ASCII only) extension the path choice uses: text after the last dot of the
// file name, empty when there is none; invalid UTF-8 becomes U+FFFD.
std::string dispatch_extension(const std::filesystem::path& path);

// The path a file takes: its extension's row's, the raster path for an extension no row lists.
DecodePath decode_path_for(const std::filesystem::path& path);

}  // namespace orvane::decode
