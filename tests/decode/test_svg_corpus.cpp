// librsvg's own test files run through the viewer's SVG path: the W3C SVG 1.1 tests against their
// reference PNGs, and the files known to make librsvg fail, crash, panic or hang, each of which
// must end in a frame or an error text within the render time-out while this process lives on.
#include <gtest/gtest.h>
#include <spng.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/corpus.hpp"
#include "decode/formats/svg/svg_renderer_process.hpp"
#include "decode/texts.hpp"
#include "test_svg_support.hpp"

namespace orvane::decode {
namespace {

namespace fs = std::filesystem;
using testing::rasterize;

const fs::path LIBRSVG_CORPUS = test_support::corpus_path("svg/librsvg");

std::vector<std::string> files_in(const fs::path& folder, const std::string& suffix) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !name.ends_with(suffix)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Reference {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// The reference PNG as straight RGBA8, through libspng.
bool load_png(const fs::path& path, Reference& out) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  spng_ctx* ctx = spng_ctx_new(0);
  if (ctx == nullptr) return false;
  bool ok = spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0;
  spng_ihdr ihdr{};
  size_t size = 0;
  ok = ok && spng_get_ihdr(ctx, &ihdr) == 0 &&
       spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  if (ok) {
    out.width = ihdr.width;
    out.height = ihdr.height;
    out.rgba.resize(size);
    ok = spng_decode_image(ctx, out.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  }
  spng_ctx_free(ctx);
  return ok;
}

// Largest difference of one pixel's premultiplied channels, 0..255.
int pixel_difference(const uint8_t* a, const uint8_t* b) {
  int worst = std::abs(a[3] - b[3]);
  for (int c = 0; c < 3; ++c) {
    const int pa = (a[c] * a[3] + 127) / 255;
    const int pb = (b[c] * b[3] + 127) / 255;
    worst = std::max(worst, std::abs(pa - pb));
  }
  return worst;
}

// The reference PNGs were made with librsvg's test fonts (Roboto, DejaVu Sans, Ahem, Noto Sans
// Hebrew) as the only fonts, "sans-serif" mapped to Roboto. The helper inherits the environment, so
// this fontconfig setup reaches it; it is made before any document is rendered.
class ReferenceFonts : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!test_support::corpus_present()) return;
    const fs::path resources = LIBRSVG_CORPUS / "resources";
    const std::string config =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<fontconfig>\n<dir>" +
        resources.string() +
        "</dir>\n"
        "<cachedir>" +
        (dir_.path() / "cache").string() +
        "</cachedir>\n"
        "<match target=\"pattern\"><test qual=\"any\" name=\"family\"><string>sans</string></test>"
        "<edit name=\"family\" mode=\"assign\" binding=\"same\"><string>sans-serif</string></edit>"
        "</match>\n"
        "<match target=\"pattern\"><test qual=\"any\" name=\"family\"><string>serif</string></test>"
        "<edit name=\"family\" mode=\"assign\" binding=\"same\"><string>sans-serif</string></edit>"
        "</match>\n"
        "<match target=\"pattern\">"
        "<test qual=\"all\" name=\"family\" compare=\"not_eq\"><string>sans-serif</string></test>"
        "<test qual=\"all\" name=\"family\" compare=\"not_eq\"><string>serif</string></test>"
        "<test qual=\"all\" name=\"family\" compare=\"not_eq\"><string>monospace</string></test>"
        "<edit name=\"family\" mode=\"append_last\"><string>sans-serif</string></edit></match>\n"
        "<alias><family>sans-serif</family><prefer><family>Roboto</family></prefer></alias>\n"
        "</fontconfig>\n";
    const std::string file = dir_.write("fonts.conf", config).string();
#ifdef _WIN32
    _putenv_s("FONTCONFIG_FILE", file.c_str());
#else
    setenv("FONTCONFIG_FILE", file.c_str(), 1);
#endif
  }

#ifdef _WIN32
  // The helper lives until this process ends and holds its font cache in the folder open; a
  // folder another process holds cannot be removed on Windows, so the helper is ended first.
  void TearDown() override {
    const pid_t helper = svg_renderer_pid();
    if (helper <= 0) return;
    HANDLE process =
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(helper));
    if (process == nullptr) return;
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 10'000);
    CloseHandle(process);
  }
#endif

 private:
  testing::TempDir dir_;
};

const auto* const reference_fonts = ::testing::AddGlobalTestEnvironment(new ReferenceFonts);

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The first picture, document or element in another file that the document draws through
// <image>, <feImage> or <use>: without a base URL such references stay empty by design, so the
// reference (rendered with them) cannot match.
std::optional<std::string> external_reference(const std::string& document) {
  for (const char* tag : {"<image", "<feImage", "<use"}) {
    for (size_t at = document.find(tag); at != std::string::npos; at = document.find(tag, at + 1)) {
      const size_t close = document.find('>', at);
      const std::string element = document.substr(at, close - at);
      const size_t href = element.find("href=\"");
      if (href == std::string::npos) continue;
      const size_t value = href + 6;
      const std::string target = element.substr(value, element.find('"', value) - value);
      if (!target.starts_with("#") && !target.starts_with("data:") && !target.starts_with("url(")) {
        return target;
      }
    }
  }
  return std::nullopt;
}

// Documents that librsvg 2.54 renders differently from the later librsvg that made the reference.
const std::set<std::string> NEWER_LIBRSVG_FEATURES = {
    "text-dominant-baseline-01.svg",  // dominant-baseline is not implemented in 2.54
};

// A pixel is distinguishable from the reference when one of its premultiplied channels differs by
// more than 2 (librsvg's own harness tolerance); a document matches when at most 1% of its pixels
// are distinguishable.
constexpr int CHANNEL_TOLERANCE = 2;
constexpr double DISTINGUISHABLE_SHARE = 0.01;

// Compares one document with its reference picture; a reason when it cannot be compared.
std::optional<std::string> expect_matches_reference(const std::string& name) {
  const fs::path svg = LIBRSVG_CORPUS / "svg1.1" / name;
  const fs::path png = fs::path(svg).replace_extension().string() + "-ref.png";
  if (!fs::exists(png)) return "no reference picture";
  Reference reference;
  if (!load_png(png, reference)) {
    ADD_FAILURE() << "cannot read " << png;
    return std::nullopt;
  }
  const auto outcome = rasterize(svg);
  if (outcome.error || outcome.frames.size() != 1) {
    ADD_FAILURE() << outcome.error.value_or("") << " (" << outcome.frames.size() << " frames)";
    return std::nullopt;
  }
  const DecodedImage& image = outcome.frames[0];
  if (image.width != reference.width || image.height != reference.height) {
    ADD_FAILURE() << image.width << "x" << image.height << " instead of " << reference.width << "x"
                  << reference.height;
    return std::nullopt;
  }
  EXPECT_EQ(image.source_width, reference.width);
  EXPECT_EQ(image.source_height, reference.height);

  if (const auto target = external_reference(read_text(svg))) {
    return "draws " + *target + " from another file, which is not loaded";
  }
  if (NEWER_LIBRSVG_FEATURES.contains(name)) {
    return "the reference uses a feature librsvg 2.54 lacks";
  }
  size_t distinguishable = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    distinguishable += pixel_difference(&image.pixels[i], &reference.rgba[i]) > CHANNEL_TOLERANCE;
  }
  const double share = double(distinguishable) / (double(image.width) * image.height);
  EXPECT_LE(share, DISTINGUISHABLE_SHARE) << distinguishable << " pixels differ";
  return std::nullopt;
}

// The documents in shards (see common/corpus.hpp); a failure names its document, and the ones
// that cannot be compared are recorded with their reasons.
class W3cReference : public ::testing::TestWithParam<int> {};

TEST_P(W3cReference, MatchesReference) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const auto names =
      test_support::corpus_shard(files_in(LIBRSVG_CORPUS / "svg1.1", ".svg"), GetParam());
  ASSERT_FALSE(names.empty());
  size_t compared = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    if (const auto reason = expect_matches_reference(name)) {
      RecordProperty(name, "not compared: " + *reason);
    } else {
      ++compared;
    }
  }
  EXPECT_GT(compared, 0u);
}

INSTANTIATE_TEST_SUITE_P(Svg11, W3cReference, ::testing::Range(0, test_support::CORPUS_SHARDS));

#if !defined(ORVANE_SANITIZED) && !defined(_WIN32)
// Peak resident memory of a process in bytes, from /proc/<pid>/status (VmHWM), or 0.
uint64_t peak_resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
#endif

const std::string SMALL_DOCUMENT =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
    R"(<circle cx="8" cy="8" r="6" fill="green"/></svg>)";

// Each hostile file ends in exactly one frame or one error text within the render bounds, the
// renderer stays within its memory bound, and the next document renders normally.
void expect_frame_or_text_within_bounds(const std::string& name) {
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = rasterize(LIBRSVG_CORPUS / name);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // The margin covers starting a fresh renderer after a kill on a heavily loaded machine.
  EXPECT_LT(elapsed, SVG_RENDER_WALL_TIMEOUT + std::chrono::seconds(5));
  if (outcome.error) {
    EXPECT_FALSE(outcome.error->empty());
    EXPECT_TRUE(outcome.frames.empty());
    ::testing::Test::RecordProperty(name, "error: " + *outcome.error);
  } else {
    ASSERT_EQ(outcome.frames.size(), 1u);
    const DecodedImage& image = outcome.frames[0];
    EXPECT_EQ(image.pixels.size(), size_t{image.width} * image.height * 4);
    ::testing::Test::RecordProperty(
        name, "frame " + std::to_string(image.width) + "x" + std::to_string(image.height));
#if !defined(ORVANE_SANITIZED) && !defined(_WIN32)
    // (On Windows the helper's job caps its commit charge; Wine reports no memory figures of
    // another process to look at here.)
    // The helper's address space is capped at 2 GiB, so its peak over all the documents it has
    // rendered stays below that. (It may have been replaced already after a large document.)
    // Sanitizer builds set no cap, and their shadow memory counts in the peak.
    const pid_t helper = svg_renderer_pid();
    if (helper > 0) {
      EXPECT_LE(peak_resident_bytes(helper), uint64_t{2} << 30);
    }
#endif
  }
  testing::TempDir dir;
  const auto after = rasterize(dir.write("after.svg", SMALL_DOCUMENT));
  ASSERT_FALSE(after.error) << *after.error;
  EXPECT_EQ(after.frames.size(), 1u);
}

std::vector<std::string> hostile_files() {
  std::vector<std::string> files;
  for (const char* folder : {"errors", "crash", "render-crash"}) {
    for (const std::string& name : files_in(LIBRSVG_CORPUS / folder, "")) {
      files.push_back(std::string(folder) + "/" + name);
    }
  }
  return files;
}

// The files in shards (see common/corpus.hpp); a failure names its file.
class HostileDocument : public ::testing::TestWithParam<int> {};

TEST_P(HostileDocument, EndsInAFrameOrATextWithinTheBounds) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const auto names = test_support::corpus_shard(hostile_files(), GetParam());
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    expect_frame_or_text_within_bounds(name);
  }
}

INSTANTIATE_TEST_SUITE_P(Librsvg, HostileDocument,
                         ::testing::Range(0, test_support::CORPUS_SHARDS));

}  // namespace
}  // namespace orvane::decode
