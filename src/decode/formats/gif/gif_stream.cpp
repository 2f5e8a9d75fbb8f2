#include "decode/formats/gif/gif_stream.hpp"

#include <gif_lib.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "base/os_error.hpp"
#include "decode/colour/colour_transform.hpp"
#include "decode/formats/gif/gif_compose.hpp"
#include "decode/read/load_cancel.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {

namespace {

static_assert(sizeof(GifColorType) == 3, "giflib colour entries are packed RGB triples");

// What giflib reads through: the caller's FILE (buffered by the caller), remembering why a read
// came up short so the error text can say so.
struct FileSource {
  std::FILE* file = nullptr;
  bool short_read = false;
  int os_error = 0;
  bool cancelled = false;  // a read refused because the load was cancelled
};

int read_from_source(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<FileSource*>(gif->UserData);
  if (length <= 0) return 0;
  if (load_cancelled()) {
    source->cancelled = true;
    return 0;
  }
  const size_t wanted = static_cast<size_t>(length);
  const size_t got = std::fread(out, 1, wanted, source->file);
  if (got < wanted) {
    source->short_read = true;
    if (std::ferror(source->file) && source->os_error == 0)
      source->os_error = errno != 0 ? errno : EIO;
  }
  return static_cast<int>(got);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Where a giflib call failed, for the cases in which its error code alone is vague.
enum class Stage { Blocks, ImageDescriptor };

// One text for a giflib failure: the system's text for a failed read, "unexpected end of file"
// when the data ends early, else giflib's own description behind the format-error prefix. giflib
// also reports an LZW minimum code size above 8 (GIF89a section 22) as a failed read.
std::string error_text(int code, const FileSource& source, Stage stage = Stage::Blocks) {
  if (source.cancelled) return TEXT_LOAD_CANCELLED;
  if (source.os_error != 0) return os_error_text(source.os_error);
  if (source.short_read) return TEXT_GIF_EOF;
  if (code == D_GIF_ERR_READ_FAILED && stage == Stage::ImageDescriptor) {
    return std::string(TEXT_GIF_FORMAT_ERROR) + TEXT_GIF_LZW_CODE_SIZE;
  }
  const char* detail = GifErrorString(code);
  return std::string(TEXT_GIF_FORMAT_ERROR) + (detail != nullptr ? detail : TEXT_GIF_UNKNOWN_ERROR);
}

Error gif_error(GifFileType* gif, const FileSource& source, Stage stage = Stage::Blocks) {
  return make_error(error_text(gif->Error, source, stage));
}

Result<GifHandle> open_gif(FileSource& source) {
  int code = 0;
  GifFileType* gif = DGifOpen(&source, read_from_source, &code);
  if (gif == nullptr) return make_error(error_text(code, source));
  return GifHandle(gif);
}

// Reads the sub-blocks of one extension, handing each to visit(index, data). The data of one
// extension is bounded like the block reader's memory limit.
template <typename Visit>
Result<void> read_extension(GifFileType* gif, const FileSource& source, int& code, Visit&& visit) {
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gif_error(gif, source);
  uint64_t total = 0;
  for (size_t index = 0; block != nullptr; ++index) {
    total += block[0];
    if (total > GIF_BLOCK_DATA_LIMIT) return make_error(TEXT_GIF_BLOCK_LIMIT);
    visit(index, std::span<const uint8_t>(block + 1, block[0]));
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gif_error(gif, source);
  }
  return Ok{};
}

// giflib keeps a record of every image descriptor it has read (for its whole-file API); dropping
// it after each descriptor keeps memory independent of the number of frames.
void forget_saved_images(GifFileType* gif) {
  GifFreeSavedImages(gif);
  gif->SavedImages = nullptr;
  gif->ImageCount = 0;
}

// NETSCAPE2.0 looping extension: identifier "NETSCAPE2.0", then a sub-block whose first byte is 1
// followed by the repeat count (little endian, 0 = endless). Other sub-blocks (buffering, id 2)
// are skipped.
class LoopExtensionParser {
 public:
  void operator()(size_t index, std::span<const uint8_t> data) {
    if (index == 0) {
      constexpr std::string_view kIdentifier = "NETSCAPE2.0";
      is_loop_extension_ = data.size() == kIdentifier.size() &&
                           std::memcmp(data.data(), kIdentifier.data(), kIdentifier.size()) == 0;
      return;
    }
    if (!is_loop_extension_ || data.size() < 3 || data[0] != 1) return;
    const uint32_t count = uint32_t{data[1]} | (uint32_t{data[2]} << 8);
    loop_ = count == 0 ? GifLoopCount{true, 0} : GifLoopCount{false, count};
  }
  const std::optional<GifLoopCount>& loop() const { return loop_; }

 private:
  bool is_loop_extension_ = false;
  std::optional<GifLoopCount> loop_;
};

// Graphic Control Extension (GIF89a section 23): packed fields, delay in hundredths of a second,
// transparent colour index. It applies to the next image only.
struct GraphicControl {
  GifDisposal disposal = GifDisposal::Unspecified;
  uint16_t delay_hundredths = 0;
  std::optional<uint8_t> transparent_index;
};

std::optional<GraphicControl> parse_graphic_control(std::span<const uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  GraphicControl control;
  control.disposal = gif_disposal_from_code(static_cast<uint8_t>((data[0] >> 2) & 0x07));
  control.delay_hundredths = static_cast<uint16_t>(data[1] | (data[2] << 8));
  if ((data[0] & 0x01) != 0) control.transparent_index = data[3];
  return control;
}

Delay frame_delay(uint16_t hundredths) {
  if (hundredths == 0) {
    return Delay::from_milliseconds(static_cast<uint64_t>(DEFAULT_FRAME_DELAY.count()));
  }
  return Delay::from_milliseconds(uint64_t{hundredths} * 10);
}

}  // namespace

Result<GifLoopCount> read_gif_loop_count(std::FILE* file) {
  FileSource source{file};
  ORVANE_TRY(GifHandle gif, open_gif(source));
  GifLoopCount loop;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return gif_error(gif.get(), source);
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE:
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
          return gif_error(gif.get(), source, Stage::ImageDescriptor);
        }
        forget_saved_images(gif.get());
        if (gif->Image.ColorMap == nullptr && gif->SColorMap == nullptr) {
          return make_error(TEXT_GIF_NO_COLOR_TABLE);
        }
        return loop;
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        LoopExtensionParser parser;
        auto read = read_extension(gif.get(), source, code, parser);
        if (!read) return make_error(read.error());
        if (code == APPLICATION_EXT_FUNC_CODE && parser.loop()) loop = *parser.loop();
        break;
      }
      case TERMINATE_RECORD_TYPE:
        return loop;
      default:
        return make_error(error_text(D_GIF_ERR_WRONG_RECORD, source));
    }
  }
}

struct GifFrameReader::State {
  FileSource source;
  GifHandle gif;
  MemoryBudget* budget = nullptr;
  uint64_t canvas_charge = 0;
  std::optional<GifCanvas> canvas;
  bool image_pending_disposal = false;
  bool finished = false;
  GraphicControl control;
  std::vector<uint8_t> line;
  // The current image's colour table in the display's colours, and the RGBA copy it is
  // converted in.
  std::vector<uint8_t> display_table;
  RgbaImage table_pixels;

  ~State() {
    if (budget != nullptr) budget->release(canvas_charge);
  }

  // Reads the current image's data, composing it on the canvas.
  Result<void> decode_image(const GifImageInfo& info);

  // GIF colours are sRGB. Converting the colour table converts every pixel the image paints, at
  // the cost of at most 256 colours a frame; the table itself when the display is sRGB.
  std::span<const uint8_t> display_colours(std::span<const uint8_t> table) {
    const size_t count = table.size() / 3;
    table_pixels.width = static_cast<uint32_t>(count);
    table_pixels.height = 1;
    table_pixels.pixels.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(table_pixels.pixels.data() + i * 4, table.data() + i * 3, 3);
      table_pixels.pixels[i * 4 + 3] = 255;
    }
    if (count == 0 || !convert_to_display(table_pixels, ColourTag{})) return table;
    display_table.resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(display_table.data() + i * 3, table_pixels.pixels.data() + i * 4, 3);
    }
    return display_table;
  }
};

GifFrameReader::GifFrameReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
GifFrameReader::~GifFrameReader() = default;

Result<std::unique_ptr<GifFrameReader>> GifFrameReader::open(std::FILE* file) {
  auto state = std::make_unique<State>();
  state->source.file = file;
  auto gif = open_gif(state->source);
  if (!gif) return std::move(gif).take_error();
  state->gif = std::move(gif).value();
  return std::unique_ptr<GifFrameReader>(new GifFrameReader(std::move(state)));
}

uint32_t GifFrameReader::canvas_width() const { return static_cast<uint32_t>(state_->gif->SWidth); }
uint32_t GifFrameReader::canvas_height() const {
  return static_cast<uint32_t>(state_->gif->SHeight);
}

Result<void> GifFrameReader::start(MemoryBudget& budget) {
  const uint64_t width = canvas_width();
  const uint64_t height = canvas_height();
  if (!within_side_limit(width, height)) return make_error(TEXT_SIZE_LIMIT);
  const uint64_t bytes = width * height * 4;
  if (!budget.reserve(bytes)) return make_error(TEXT_MEMORY_LIMIT);
  state_->budget = &budget;
  state_->canvas_charge = bytes;
  state_->canvas.emplace(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  return Ok{};
}

Result<void> GifFrameReader::State::decode_image(const GifImageInfo& info) {
  GifFileType* file = gif.get();
  if (info.width == 0 || info.height == 0) {
    // No pixels: the LZW data is skipped block by block.
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(file, &code_size, &block) == GIF_ERROR) return gif_error(file, source);
    while (block != nullptr) {
      if (DGifGetCodeNext(file, &block) == GIF_ERROR) return gif_error(file, source);
    }
    return Ok{};
  }
  line.resize(info.width);
  for (uint32_t row = 0; row < info.height; ++row) {
    if (DGifGetLine(file, line.data(), static_cast<int>(info.width)) == GIF_ERROR) {
      return gif_error(file, source);
    }
    auto put = canvas->put_row(row, line);
    if (!put) return make_error(std::string(TEXT_GIF_FORMAT_ERROR) + put.error());
  }
  return Ok{};
}

Result<std::optional<GifFrameView>> GifFrameReader::next_frame() {
  State& s = *state_;
  if (!s.canvas || s.finished) return std::optional<GifFrameView>();
  if (s.image_pending_disposal) {
    s.canvas->end_image();
    s.image_pending_disposal = false;
  }
  GifFileType* gif = s.gif.get();
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_error(gif, s.source);
    if (type == TERMINATE_RECORD_TYPE) {
      s.finished = true;
      return std::optional<GifFrameView>();
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      std::optional<GraphicControl> control;
      auto read =
          read_extension(gif, s.source, code, [&](size_t index, std::span<const uint8_t> data) {
            if (index == 0) control = parse_graphic_control(data);
          });
      if (!read) return make_error(read.error());
      if (code == GRAPHICS_EXT_FUNC_CODE && control) s.control = *control;
      // A graphic control extension governs the graphic rendering block after it (GIF89a
      // section 23), which may be a Plain Text Extension; the text itself is not rendered.
      if (code == PLAINTEXT_EXT_FUNC_CODE) s.control = GraphicControl{};
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE)
      return make_error(error_text(D_GIF_ERR_WRONG_RECORD, s.source));

    if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_error(gif, s.source, Stage::ImageDescriptor);
    forget_saved_images(gif);
    const GraphicControl control = s.control;
    s.control = GraphicControl{};

    const GifImageDesc& desc = gif->Image;
    GifImageInfo info;
    info.left = static_cast<uint32_t>(desc.Left);
    info.top = static_cast<uint32_t>(desc.Top);
    info.width = static_cast<uint32_t>(desc.Width);
    info.height = static_cast<uint32_t>(desc.Height);
    info.interlaced = desc.Interlace;
    info.transparent_index = control.transparent_index;
    info.disposal = control.disposal;
    if (!within_side_limit(info.width, info.height)) return make_error(TEXT_SIZE_LIMIT);

    const ColorMapObject* table = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (table == nullptr) return make_error(TEXT_GIF_NO_COLOR_TABLE);
    info.palette_rgb =
        s.display_colours(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(table->Colors),
                                                   static_cast<size_t>(table->ColorCount) * 3));

    // The frame's own pixels, then, unless it covers the canvas exactly, a composed copy of the
    // canvas; both given back once the frame is done.
    const uint64_t canvas_bytes = uint64_t{s.canvas->width()} * s.canvas->height() * 4;
    const uint64_t frame_bytes = uint64_t{info.width} * info.height * 4;
    const bool covers_canvas = info.left == 0 && info.top == 0 && info.width == s.canvas->width() &&
                               info.height == s.canvas->height();
    const uint64_t copy_bytes = covers_canvas ? 0 : canvas_bytes;
    if (!s.budget->reserve(frame_bytes)) return make_error(TEXT_MEMORY_LIMIT);
    if (!s.budget->reserve(copy_bytes)) {
      s.budget->release(frame_bytes);
      return make_error(TEXT_MEMORY_LIMIT);
    }
    s.canvas->begin_image(info);
    auto decoded = s.decode_image(info);
    s.budget->release(frame_bytes + copy_bytes);
    if (!decoded) return make_error(decoded.error());
    s.image_pending_disposal = true;

    if (s.canvas->width() == 0 || s.canvas->height() == 0) {
      // Nothing of the image can be shown; it was read for its errors only.
      s.canvas->end_image();
      s.image_pending_disposal = false;
      continue;
    }
    std::optional<PixelArea> changed;
    if (const auto area = s.canvas->changed_area()) {
      changed = PixelArea{(*area)[0], (*area)[1], (*area)[2], (*area)[3]};
    }
    return std::optional<GifFrameView>(
        GifFrameView{s.canvas->pixels(), frame_delay(control.delay_hundredths), changed});
  }
}

}  // namespace orvane::decode
