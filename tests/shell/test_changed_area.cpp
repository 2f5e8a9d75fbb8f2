// The pixels a frame redraws when only texture content changed (shell/changed_area.hpp), on draw
// lists built here the way the panels build them, and a texture given only its changed part.
#include <gtest/gtest.h>

#include <imgui.h>

#include <random>

#include "shell/changed_area.hpp"
#include "shell/headless.hpp"
#include "support_apps.hpp"

namespace orvane::shell {

void PrintTo(const PixelBox& box, std::ostream* out) {
  *out << "[" << box.x0 << ", " << box.x1 << ") x [" << box.y0 << ", " << box.y1 << ")";
}

namespace {

// One draw list with the commands a test adds, inside a frame of ImGui's of the given display
// size and framebuffer scale.
class DrawFrame {
 public:
  DrawFrame(ImVec2 display, float scale) : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display;
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    list_ = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
    list_->_ResetForNewFrame();
    list_->PushClipRect(ImVec2(0, 0), display);
    lists_[0] = list_.get();
    data_.Valid = true;
    data_.CmdLists = lists_;
    data_.CmdListsCount = 1;
    data_.DisplayPos = ImVec2(0, 0);
    data_.DisplaySize = display;
    data_.FramebufferScale = ImVec2(scale, scale);
  }
  ~DrawFrame() {
    list_.reset();
    ImGui::DestroyContext(context_);
  }
  DrawFrame(const DrawFrame&) = delete;
  DrawFrame& operator=(const DrawFrame&) = delete;

  ImDrawList& list() { return *list_; }
  ImDrawData& data() {
    data_.TotalVtxCount = list_->VtxBuffer.Size;
    data_.TotalIdxCount = list_->IdxBuffer.Size;
    return data_;
  }

 private:
  ImGuiContext* context_;
  std::unique_ptr<ImDrawList> list_;
  ImDrawList* lists_[1] = {};
  ImDrawData data_;
};

const auto PICTURE = reinterpret_cast<ImTextureID>(uintptr_t{7});
const auto OTHER = reinterpret_cast<ImTextureID>(uintptr_t{8});

struct AreaCase {
  const char* name;
  float scale;
  ImVec2 min, max;  // where the 100 x 50 texture is drawn, in points
  TexelRect texels;
  PixelBox expected;  // in framebuffer pixels
};

class ChangedArea : public ::testing::TestWithParam<AreaCase> {};

// The changed texels' place, one texel more on every side (linear filtering reads it), one pixel
// more for the rasteriser, within the picture.
TEST_P(ChangedArea, IsTheScreenRectangleOfTheChangedTexelsWithTheirFilterReach) {
  const AreaCase& c = GetParam();
  DrawFrame frame(ImVec2(400, 300), c.scale);
  frame.list().AddImage(PICTURE, c.min, c.max);
  frame.list().AddRectFilled(ImVec2(0, 0), ImVec2(400, 20), IM_COL32(40, 40, 40, 255));
  const TextureChange change{PICTURE, 100, 50, c.texels};
  const int width = static_cast<int>(400 * c.scale);
  const int height = static_cast<int>(300 * c.scale);
  EXPECT_EQ(changed_pixels(frame.data(), {&change, 1}, width, height), c.expected);
}

// clang-format off: one case a line
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedArea,
    ::testing::Values(
        // 1:1 at (100, 50): texels [10, 20) x [5, 15) are pixels [110, 120) x [55, 65).
        AreaCase{"one_to_one", 1.0f, {100, 50}, {200, 100}, {10, 5, 20, 15}, {108, 53, 122, 67}},
        // Twice the size: each texel two pixels; the reach is two pixels a side.
        AreaCase{"magnified", 1.0f, {100, 50}, {300, 150}, {10, 5, 20, 15}, {117, 57, 143, 83}},
        // The whole texture, drawn at a scale of 1.5 (points to pixels): the picture and one pixel.
        AreaCase{"whole_at_1_5", 1.5f, {100, 50}, {200, 100}, {0, 0, 100, 50}, {149, 74, 301, 151}},
        // A corner change reaches no further than the picture's edge (and the pixel beside it).
        AreaCase{"corner", 1.0f, {100, 50}, {200, 100}, {0, 0, 1, 1}, {99, 49, 103, 53}}),
    [](const ::testing::TestParamInfo<AreaCase>& param) { return std::string(param.param.name); });
// clang-format on

TEST(ChangedAreaOf, CommandsOfOtherTexturesAndUnchangedFramesGiveNoArea) {
  DrawFrame frame(ImVec2(400, 300), 1.0f);
  frame.list().AddImage(OTHER, ImVec2(10, 10), ImVec2(50, 50));
  const TextureChange change{PICTURE, 100, 50, {0, 0, 100, 50}};
  EXPECT_TRUE(changed_pixels(frame.data(), {&change, 1}, 400, 300).empty());
  EXPECT_TRUE(changed_pixels(frame.data(), {}, 400, 300).empty());
}

TEST(ChangedAreaOf, ACommandThatIsNoSingleQuadCountsWithAllItCovers) {
  DrawFrame frame(ImVec2(400, 300), 1.0f);
  // Two quads of the texture in one command: not one rectangle whose texels can be placed.
  frame.list().AddImage(PICTURE, ImVec2(10, 10), ImVec2(50, 50));
  frame.list().AddImage(PICTURE, ImVec2(200, 100), ImVec2(250, 160));
  int commands = 0;
  for (const ImDrawCmd& cmd : frame.list().CmdBuffer) {
    if (cmd.TextureId == PICTURE) commands += cmd.ElemCount == 12u ? 1 : 100;
  }
  ASSERT_EQ(commands, 1) << "both quads in one command";
  const TextureChange change{PICTURE, 100, 50, {0, 0, 1, 1}};
  EXPECT_EQ(changed_pixels(frame.data(), {&change, 1}, 400, 300), (PixelBox{9, 9, 251, 161}));
}

// The scissor box ImGui's OpenGL3 renderer (imgui_impl_opengl3.cpp, 1.86) sets for a command.
struct Scissor {
  int x, y, w, h;
};
std::optional<Scissor> renderer_scissor(const ImDrawData& data, const ImDrawCmd& cmd) {
  const int fb_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  const auto fb = static_cast<float>(fb_height);
  const ImVec2 off = data.DisplayPos;
  const ImVec2 scale = data.FramebufferScale;
  const ImVec2 clip_min((cmd.ClipRect.x - off.x) * scale.x, (cmd.ClipRect.y - off.y) * scale.y);
  const ImVec2 clip_max((cmd.ClipRect.z - off.x) * scale.x, (cmd.ClipRect.w - off.y) * scale.y);
  if (clip_max.x <= clip_min.x || clip_max.y <= clip_min.y) return std::nullopt;
  return Scissor{static_cast<int>(clip_min.x), static_cast<int>(fb - clip_max.y),
                 static_cast<int>(clip_max.x - clip_min.x),
                 static_cast<int>(clip_max.y - clip_min.y)};
}

// Limited to a box, every command's scissor becomes exactly the part of its own scissor inside
// the box (in GL's bottom-up rows), or the command is skipped; at scales whose divisions round,
// fractional clip rectangles and a drawable a pixel taller than the renderer's viewport.
TEST(LimitDrawData, EachScissorBecomesItsPartInsideTheBox) {
  std::mt19937 random(23);
  for (const float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 3.0f}) {
    const ImVec2 display(1481.0f / scale, 1023.0f / scale);
    DrawFrame frame(display, scale);
    std::uniform_real_distribution<float> x(0.0f, display.x);
    std::uniform_real_distribution<float> y(0.0f, display.y);
    for (int i = 0; i < 60; ++i) {
      const float a = x(random), b = x(random), c = y(random), d = y(random);
      frame.list().PushClipRect(ImVec2(std::min(a, b), std::min(c, d)),
                                ImVec2(std::max(a, b), std::max(c, d)));
      frame.list().AddRectFilled(ImVec2(0, 0), display, IM_COL32(1, 2, 3, 255));
      frame.list().PopClipRect();
    }
    ImDrawData& data = frame.data();
    const int drawable_height = static_cast<int>(data.DisplaySize.y * scale) + 1;
    std::vector<std::optional<Scissor>> before;
    for (const ImDrawCmd& cmd : frame.list().CmdBuffer)
      before.push_back(renderer_scissor(data, cmd));
    const PixelBox box{37, 101, 611, 499};
    limit_draw_data(data, box, drawable_height);
    const int bx0 = box.x0, bx1 = box.x1;
    const int by0 = drawable_height - box.y1, by1 = drawable_height - box.y0;
    for (int n = 0; n < frame.list().CmdBuffer.Size; ++n) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", command " + std::to_string(n));
      const auto after = renderer_scissor(data, frame.list().CmdBuffer[n]);
      if (!before[n]) {
        EXPECT_FALSE(after.has_value());
        continue;
      }
      const int x0 = std::max(before[n]->x, bx0);
      const int x1 = std::min(before[n]->x + before[n]->w, bx1);
      const int y0 = std::max(before[n]->y, by0);
      const int y1 = std::min(before[n]->y + before[n]->h, by1);
      if (x1 <= x0 || y1 <= y0) {
        EXPECT_FALSE(after.has_value());
        continue;
      }
      ASSERT_TRUE(after.has_value());
      EXPECT_EQ(after->x, x0);
      EXPECT_EQ(after->y, y0);
      EXPECT_EQ(after->w, x1 - x0);
      EXPECT_EQ(after->h, y1 - y0);
    }
  }
}

// A texture given only its changed part takes that part and keeps the rest of what it held; a
// part given with content of another size is no part (the whole content goes up).
TEST(TextureChangedPart, OnlyThePartIsTakenAndPremultiplied) {
  HeadlessShell shell{testing::make_app({})};
  TextureHandle texture =
      shell.context().load_texture("image", ColorImage{3, 2, std::vector<uint8_t>(24, 255)}, {});
  // Straight alpha 51 everywhere; only texel (1, 1)..(2, 1) is said to have changed.
  texture.set(ColorImage{3, 2, std::vector<uint8_t>(24, 51)}, {}, TexelRect{1, 1, 3, 2});
  std::vector<uint8_t> expected(24, 255);
  for (size_t at : {16u, 20u}) {
    expected[at] = expected[at + 1] = expected[at + 2] = 10;  // 51 * 51 / 255, rounded
    expected[at + 3] = 51;
  }
  EXPECT_EQ(texture.headless_pixels(), expected);
  texture.set(ColorImage{1, 1, {51, 51, 51, 51}}, {}, TexelRect{0, 0, 1, 1});
  EXPECT_EQ(texture.headless_pixels(), (std::vector<uint8_t>{10, 10, 10, 51}));
  EXPECT_EQ(texture.upload_count(), 3u);
}

}  // namespace
}  // namespace orvane::shell
