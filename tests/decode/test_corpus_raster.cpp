// The raster path over the shared corpus of public test suites: PngSuite, libwebp's test vectors,
// the JPEG decoder reftests and libjpeg-turbo's images, and the EXIF orientation set.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "base/file_system.hpp"
#include "common/corpus.hpp"
#include "decode/formats/jpeg/jpeg.hpp"
#include "decode/formats/png/png.hpp"
#include "decode/raster_picture.hpp"
#include "md5_for_tests.hpp"
#include "raster_test_support.hpp"

namespace orvane::decode {
namespace {

using namespace testing;
// Initialised before main runs, so the tests share one path. Each test calls
// ORVANE_SKIP_WITHOUT_CORPUS before walking it, because the directory iterators used below throw
// when the folder does not exist.
const fs::path CORPUS = test_support::corpus_dir();

// Not a JSON parser: it collects each run of decimal digits in file order and treats all other
// characters as separators, so "[0, 12,255]" gives 0, 12, 255. A minus sign or decimal point would
// be lost, which suits references made of plain unsigned samples. A file that cannot be opened
// gives an empty list.
std::vector<int> json_numbers(const fs::path& path) {
  std::vector<int> values;
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int current = -1;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      // -1 means no number is in progress, which keeps a real 0 distinct from a gap. For "12" the
      // value goes from -1 to 1 and then to 12.
      current = (current < 0 ? 0 : current * 10) + (c - '0');
    } else if (current >= 0) {
      // A number is stored when the character after it is read, so the text must not end in a
      // digit; the closing bracket of a JSON array ensures that.
      values.push_back(current);
      current = -1;
    }
  }
  return values;
}

// A PNG file's samples as its decoder hands them out, before they are converted for the display
// (PngSuite's basic files carry gAMA 1.0, so what reaches the screen is brighter than the samples).
// The stored samples as RGBA8, before any conversion of their colours (a reader asked for no
// colour description converts nothing, 16-bit samples included).
std::vector<uint8_t> png_samples(const fs::path& path) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  MemoryBudget budget;
  auto picture = decode_png_memory(bytes, budget);
  return picture.ok() ? std::move(picture->pixels) : std::vector<uint8_t>{};
}

// True when the JPEG embeds a CMYK profile: its colours go through it, where the references use
// the plain ink formula.
bool jpeg_has_cmyk_profile(const fs::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(orvane::open_stdio_file(path, "rb"),
                                                       std::fclose);
  if (!file) return false;
  MemoryBudget budget;
  auto picture = decode_jpeg_file(file.get(), budget);
  // The conditional mixes an existing vector with a temporary, so its result is a temporary copy;
  // binding it to a const reference keeps that copy alive until the function returns.
  const auto& icc = picture.ok() ? picture->colour.icc : std::vector<uint8_t>{};
  // An ICC header holds the four-character colour space of the data in bytes 16 to 19, so the
  // profile needs at least 20 bytes before the comparison may read them.
  return icc.size() >= 20 && std::memcmp(icc.data() + 16, "CMYK", 4) == 0;
}

// The extension includes the dot and is matched case-sensitively, so ".jpg" does not pick up
// ".JPG". Subfolders are searched too.
std::vector<fs::path> files_in(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == extension)
      files.push_back(entry.path());
  }
  // Directory iteration order is unspecified; sorting makes the order of checks and failure
  // messages repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// One frame, zero delay, buffer matching the size, source size equal to the size unless the
// picture is larger than the 8192 maximum side.
void expect_single_still_frame(const Outcome& outcome, const fs::path& file) {
  // A failed ASSERT returns from this helper but not from the test that called it. That is why
  // callers look at frames.size() again before they touch frames[0].
  ASSERT_FALSE(outcome.error) << file << ": " << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u) << file;
  const DecodedImage& frame = outcome.frames[0];
  EXPECT_TRUE(frame.delay.is_zero()) << file;
  // The braces widen the width to size_t first, so the product is not computed in 32 bits. Each
  // pixel takes four bytes.
  EXPECT_EQ(frame.pixels.size(), size_t{frame.width} * frame.height * 4) << file;
  if (std::max(frame.source_width, frame.source_height) <= MAX_SENT_SIDE) {
    EXPECT_EQ(frame.source_width, frame.width) << file;
    EXPECT_EQ(frame.source_height, frame.height) << file;
  } else {
    // For a reduced picture the longer side must land exactly on the limit; the shorter side is
    // not checked here.
    EXPECT_EQ(std::max(frame.width, frame.height), MAX_SENT_SIDE) << file;
  }
}

void expect_single_failure(const Outcome& outcome, const fs::path& file) {
  EXPECT_TRUE(outcome.frames.empty()) << file;
  // This must be an ASSERT, since the next line dereferences the error.
  ASSERT_TRUE(outcome.error) << file << " decoded but must fail";
  EXPECT_FALSE(outcome.error->empty()) << file;
}

TEST(CorpusPngSuite, ValidFilesMatchReferencesCorruptFilesFail) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const fs::path suite = CORPUS / "pngsuite";
  int checked = 0, refused = 0;
  for (const fs::path& file : files_in(suite / "png", ".png")) {
    const std::string stem = file.stem().string();
    ::testing::internal::CaptureStderr();
    const Outcome outcome = run_raster(file);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << file;
    // PngSuite marks its deliberately corrupt files with a leading x. They must be refused and
    // have no reference to compare with.
    if (stem[0] == 'x') {
      expect_single_failure(outcome, file);
      ++refused;
      continue;
    }
    expect_single_still_frame(outcome, file);
    if (outcome.frames.size() != 1) continue;
    // 16-bit files are compared with their 8-bit reduction (the _to8 reference, or the 16-bit
    // reference divided by 257 where the suite has no _to8 file), within one step of rounding.
    const fs::path to8 = suite / "reference-json" / (stem + "_to8.json");
    std::vector<int> reference =
        json_numbers(fs::exists(to8) ? to8 : suite / "reference-json" / (stem + ".json"));
    const bool sixteen = stem.substr(stem.size() - 2) == "16";
    if (*std::max_element(reference.begin(), reference.end()) > 255) {
      // Adding 128 before dividing rounds to the nearest 8-bit step: 128 becomes 256 / 257 = 0,
      // 129 becomes 257 / 257 = 1, and 65535 becomes 255.
      for (int& v : reference) v = (v + 128) / 257;
    }
    const std::vector<uint8_t> got = png_samples(file);
    // Equal sizes are required before the loop below indexes both vectors with one counter. A
    // mismatch ends the whole test, not just this file.
    ASSERT_EQ(got.size(), reference.size()) << file;
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
      worst = std::max(worst, std::abs(int{got[i]} - reference[i]));
    EXPECT_LE(worst, sixteen ? 1 : 0) << file;
    ++checked;
  }
  // The exact totals catch files that vanish from the corpus or leave the loop early, which would
  // otherwise shrink the test unnoticed.
  EXPECT_EQ(checked, 161);
  EXPECT_EQ(refused, 14);
}

// Reads whitespace-separated pairs of checksum and file name, and keys the map by name. A list
// that cannot be opened gives an empty map, and the lower bound on by_md5 then fails the test.
std::map<std::string, std::string> webp_md5_list() {
  std::map<std::string, std::string> sums;
  std::ifstream in(CORPUS / "webp" / "libwebp-test-data" / "libwebp_tests.md5");
  std::string sum, name;
  while (in >> sum >> name) sums[name] = sum;
  return sums;
}

// Rebuilds the PAM file, header and RGBA bytes, for comparison or hashing as a whole. The header
// must therefore match the reference writer byte for byte, including field order and line breaks.
std::vector<uint8_t> as_pam(const DecodedImage& frame) {
  std::ostringstream header;
  header << "P7\nWIDTH " << frame.width << "\nHEIGHT " << frame.height
         << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  const std::string text = header.str();
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.insert(bytes.end(), frame.pixels.begin(), frame.pixels.end());
  return bytes;
}

std::vector<uint8_t> as_ppm(const DecodedImage& frame) {
  const std::string text =
      "P6\n" + std::to_string(frame.width) + " " + std::to_string(frame.height) + "\n255\n";
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // Copies the first three bytes of each four-byte pixel and drops the alpha, so a 2x1 frame
  // shrinks from 8 bytes to 6.
  for (size_t i = 0; i < frame.pixels.size(); i += 4) {
    bytes.insert(bytes.end(), frame.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                 frame.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  return bytes;
}

TEST(CorpusWebp, VectorsMatchPublishedDecodes) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const fs::path folder = CORPUS / "webp" / "libwebp-test-data";
  const auto sums = webp_md5_list();
  const std::vector<uint8_t> grid = read_bytes(folder / "grid.pam");
  const std::vector<uint8_t> peak = read_bytes(folder / "peak.pam");
  int by_md5 = 0, by_pam = 0;
  for (const fs::path& file : files_in(folder, ".webp")) {
    const std::string name = file.filename().string();
    ::testing::internal::CaptureStderr();
    const Outcome outcome = run_raster(file);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << file;
    expect_single_still_frame(outcome, file);
    if (outcome.frames.size() != 1) continue;
    const DecodedImage& frame = outcome.frames[0];
    // rfind with position 0 can match only at the start, so this is a prefix test. The vectors of
    // one series all decode to the same picture, hence a single reference for each.
    if (name.rfind("lossless_vec_1_", 0) == 0) {
      EXPECT_EQ(as_pam(frame), grid) << file;
      ++by_pam;
    } else if (name.rfind("lossless_vec_2_", 0) == 0) {
      EXPECT_EQ(as_pam(frame), peak) << file;
      ++by_pam;
    }
    // The list names outputs by appending to the full file name, as in "name.webp.pam". A file can
    // count in both by_pam and by_md5; PPM matches are checked but not counted.
    if (auto pam = sums.find(name + ".pam"); pam != sums.end()) {
      EXPECT_EQ(md5_hex(as_pam(frame)), pam->second) << file << " (PAM)";
      ++by_md5;
    }
    if (auto ppm = sums.find(name + ".ppm"); ppm != sums.end()) {
      EXPECT_EQ(md5_hex(as_ppm(frame)), ppm->second) << file << " (PPM)";
    }
  }
  EXPECT_EQ(by_pam, 32);
  EXPECT_GE(by_md5, 90);
}

TEST(CorpusJpeg, ReftestsMatchWithinTwoLosslessAndTwelveBitFail) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const fs::path folder = CORPUS / "jpeg" / "jpeg-decoder" / "reftest";
  int compared = 0, refused = 0, profiled = 0;
  for (const fs::path& file : files_in(folder, ".jpg")) {
    ::testing::internal::CaptureStderr();
    const Outcome outcome = run_raster(file);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << file;
    if (file.parent_path().parent_path().filename() == "lossless") {
      expect_single_failure(outcome, file);
      EXPECT_EQ(outcome.error.value_or(""), "Unsupported JPEG process: SOF type 0xc3") << file;
      ++refused;
      continue;
    }
    expect_single_still_frame(outcome, file);
    if (outcome.frames.size() != 1) continue;
    // Decodes the file a second time to read its profile. A profiled picture has passed the frame
    // checks above but skips the pixel comparison.
    if (jpeg_has_cmyk_profile(file)) {
      ++profiled;
      continue;
    }
    fs::path reference_path = file;
    reference_path.replace_extension(".png");
    // The PNG reference goes through the same raster path, so both sides arrive as four-byte
    // pixels.
    const Outcome reference = run_raster(reference_path);
    ASSERT_EQ(reference.frames.size(), 1u) << reference_path;
    EXPECT_EQ(outcome.frames[0].width, reference.frames[0].width) << file;
    EXPECT_EQ(outcome.frames[0].height, reference.frames[0].height) << file;
    // The references come from another libjpeg build (IJG libjpeg 9 upsamples and rounds a little
    // differently): all values within 3, and all but a few within 2.
    const auto& got = outcome.frames[0].pixels;
    const auto& want = reference.frames[0].pixels;
    EXPECT_LE(max_channel_difference(got, want), 3) << file;
    size_t over_two = 0;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
      over_two += std::abs(int{got[i]} - int{want[i]}) > 2;
    // Allows one value in 10000 to be off by more than 2: a 100x100 picture has 40000 values, so
    // up to 4 may be. Alpha values count towards the total.
    EXPECT_LE(over_two * 10000, got.size())
        << file << ": " << over_two << " values differ by more than 2";
    ++compared;
  }
  EXPECT_EQ(compared + profiled, 37);
  EXPECT_EQ(profiled, 1);  // ycck.jpg (Photoshop CMYK)
  EXPECT_EQ(refused, 11);
}

TEST(CorpusJpeg, LibjpegTurboImages) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const fs::path folder = CORPUS / "jpeg" / "libjpeg-turbo";
  for (const char* name : {"testorig.jpg", "testimgari.jpg", "testimgint.jpg"}) {
    const Outcome outcome = run_raster(folder / name);
    expect_single_still_frame(outcome, folder / name);
    if (outcome.frames.size() != 1) continue;
    EXPECT_EQ(outcome.frames[0].width, 227u) << name;
    EXPECT_EQ(outcome.frames[0].height, 149u) << name;
  }
  // The arithmetic-coded file is an encode of the same picture: close to the Huffman one.
  const Outcome arithmetic = run_raster(folder / "testimgari.jpg");
  const Outcome huffman = run_raster(folder / "testorig.jpg");
  ASSERT_EQ(arithmetic.frames.size(), 1u);
  ASSERT_EQ(huffman.frames.size(), 1u);
  double total = 0;
  const auto& a = arithmetic.frames[0].pixels;
  const auto& h = huffman.frames[0].pixels;
  for (size_t i = 0; i < a.size(); ++i) total += std::abs(int{a[i]} - int{h[i]});
  // At 227x149 there are 135292 channel values, so the summed difference must stay below 270584.
  EXPECT_LT(total / static_cast<double>(a.size()), 2.0);

  const Outcome twelve_bit = run_raster(folder / "monkey12.jpg");
  expect_single_failure(twelve_bit, folder / "monkey12.jpg");
  EXPECT_EQ(twelve_bit.error.value_or(""), "Unsupported JPEG data precision 12");
}

// Mean absolute difference per channel value.
double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // The caller must pass non-empty vectors of equal length, as a's size drives both the index and
  // the divisor. For {10, 20} and {13, 19} the result is (3 + 1) / 2 = 2.0.
  double total = 0;
  for (size_t i = 0; i < a.size(); ++i) total += std::abs(int{a[i]} - int{b[i]});
  return total / static_cast<double>(a.size());
}

TEST(CorpusExifOrientation, EveryOrientationDecodesUpright) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const fs::path folder = CORPUS / "exif-orientation" / "recurser";
  for (const char* kind : {"Landscape", "Portrait"}) {
    const fs::path upright_path = folder / (std::string(kind) + "_1.jpg");
    const Outcome upright = run_raster(upright_path);
    ASSERT_EQ(upright.frames.size(), 1u) << upright_path;
    // EXIF defines orientations 1 to 8; 0 lies outside that range and must still come out like the
    // upright picture. File 1 is compared with itself.
    for (int value = 0; value <= 8; ++value) {
      const fs::path file = folder / (std::string(kind) + "_" + std::to_string(value) + ".jpg");
      const Outcome outcome = run_raster(file);
      expect_single_still_frame(outcome, file);
      if (outcome.frames.size() != 1) continue;
      const DecodedImage& frame = outcome.frames[0];
      // EXIF orientations 5 to 8 swap the sides, so a missed rotation already shows here. Equal
      // sides also give the equal buffer lengths that mean_difference needs.
      ASSERT_EQ(frame.width, upright.frames[0].width) << file;
      ASSERT_EQ(frame.height, upright.frames[0].height) << file;
      // Each file is its own lossy encode: small differences remain, a wrong transform is far off.
      EXPECT_LT(mean_difference(frame.pixels, upright.frames[0].pixels), 3.0) << file;
    }
  }
}

// Every JPEG, PNG and WebP file anywhere in the corpus (including the reference pictures of the
// other suites) ends in exactly one frame or exactly one error text, and prints nothing.
TEST(CorpusSweep, EveryJpegPngWebpFileGivesOneFrameOrOneText) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(CORPUS)) {
    if (!entry.is_regular_file()) continue;
    std::string extension = entry.path().extension().string();
    // The extension is lowercased so that ".JPG" is included, unlike in files_in. The cast matters
    // because tolower is undefined for negative char values.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".png" && extension != ".jpg" && extension != ".jpeg" && extension != ".webp")
      continue;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Passes 4096 as the side limit, which the size check below relies on.
    const Outcome outcome = run_raster(entry.path(), 4096);
    // Both captures are ended before the ASSERT below can leave the test, and before the next file
    // starts new ones; gtest aborts when a stream is captured twice at once.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << entry.path();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << entry.path();
    if (outcome.error) {
      EXPECT_TRUE(outcome.frames.empty()) << entry.path();
      EXPECT_FALSE(outcome.error->empty()) << entry.path();
    } else {
      ASSERT_EQ(outcome.frames.size(), 1u) << entry.path();
      const DecodedImage& frame = outcome.frames[0];
      EXPECT_GE(frame.width, 1u);
      EXPECT_GE(frame.height, 1u);
      EXPECT_LE(std::max(frame.width, frame.height), 4096u) << entry.path();
      EXPECT_EQ(frame.pixels.size(), size_t{frame.width} * frame.height * 4) << entry.path();
      EXPECT_TRUE(frame.delay.is_zero());
    }
    ++files;
  }
  // A lower bound, so adding pictures to the corpus does not break the test, while a mostly empty
  // corpus does.
  EXPECT_GT(files, 600);
}

}  // namespace
}  // namespace orvane::decode
