// The windowed shell for real (SDL2, OpenGL under an Xvfb of the test's own on Linux, on the
// desktop on Windows): frames come only from input, repaint requests and timed repaints; GL
// textures; shutdown order; no display -> error on Linux; offscreen driver refused.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif
#include <GL/gl.h>
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "common/scoped_env.hpp"
#include "shell/panels.hpp"
#include "shell/shell.hpp"
#include "support_apps.hpp"
#include "support_display.hpp"

namespace orvane::shell {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using test_support::ScopedEnv;

using testing::TestDisplay;

void push_quit() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

// A scripted app: runs a list of steps, one per frame, recording when each frame happened.
struct LoopRecord {
  std::vector<Clock::time_point> frames;
  std::shared_ptr<Context> shared;
  TextureHandle texture;
  uint64_t max_side = 0;
  ImTextureID texture_id{};
  bool live_is_texture = false;
  GLuint dropped_name = 0;
  bool dropped_is_texture_in_its_frame = false;
  bool dropped_is_texture_later = true;
};

TEST(WindowLoop, FramesOnlyWhenAskedAndHarmlessRequestsAfterShutdown) {
  const TestDisplay display;
  ORVANE_REQUIRE_DISPLAY(display);
  LoopRecord record;
  std::atomic<bool> stop_thread{false};
  std::thread requester;
  Clock::time_point timed_asked;
  std::atomic<int> phase{0};
  std::atomic<size_t> frame_count{0};
  std::atomic<size_t> idle_frames{1000};
  std::atomic<size_t> startup_frames{0};

  ShellOptions options;
  options.window.inner_width = 320;
  options.window.inner_height = 240;
  auto icon = std::make_shared<IconData>();
  icon->width = 2;
  icon->height = 2;
  icon->rgba.assign(16, 200);
  options.window.icon = icon;

  const Result<void> result = run(
      "Orvane loop test", options,
      testing::make_app(
          [&](Context& context) {
            record.frames.push_back(Clock::now());
            ++frame_count;
            central_panel(context, [&](const Rect& area) {
              if (record.texture) {
                paint_texture(ImGui::GetWindowDrawList(), record.texture, area.min, area.max);
              }
            });
            const size_t n = record.frames.size();
            if (phase == 0 && n == 1) {
              record.texture = context.load_texture(
                  "image", ColorImage{2, 2, std::vector<uint8_t>(16, 128)}, {});
              record.texture_id = record.texture.id();
              record.max_side = context.max_texture_side();
              // The last handle dropped frees the GL texture once the frame is on screen.
              TextureHandle temporary =
                  context.load_texture("temporary", ColorImage{1, 1, {1, 2, 3, 4}}, {});
              record.dropped_name =
                  static_cast<GLuint>(reinterpret_cast<uintptr_t>(temporary.id()));
              temporary = TextureHandle();
              record.dropped_is_texture_in_its_frame = glIsTexture(record.dropped_name) == GL_TRUE;
              record.live_is_texture = glIsTexture(static_cast<GLuint>(reinterpret_cast<uintptr_t>(
                                           record.texture_id))) == GL_TRUE;
            }
            if (phase == 1) {
              record.dropped_is_texture_later = glIsTexture(record.dropped_name) == GL_TRUE;
              // Woken by the background thread's request: ask for a timed repaint 120 ms on.
              timed_asked = Clock::now();
              context.request_repaint_after(120ms);
              phase = 2;
            } else if (phase == 2 && Clock::now() - timed_asked >= 110ms) {
              // The timed repaint came: replace the texture in place, then close.
              record.texture.set(ColorImage{4, 1, std::vector<uint8_t>(16, 255)}, {});
              phase = 3;
              push_quit();
            }
          },
          [&](CreationContext& creation) {
            record.shared = creation.shared_context;
            requester = std::thread([&, shared = creation.shared_context] {
              // Let the start-up frames pass (until a whole second without one, far longer
              // than any frame takes on a busy machine; at most 20 s), then watch 500 ms of
              // idleness, then wake the window once.
              for (int i = 0; i < 20; ++i) {
                const size_t before = frame_count.load();
                std::this_thread::sleep_for(1s);
                if (before >= 2 && frame_count.load() == before) break;
              }
              const size_t idle_start = frame_count.load();
              startup_frames = idle_start;
              std::this_thread::sleep_for(500ms);
              idle_frames = frame_count.load() - idle_start;
              phase = 1;
              shared->request_repaint();
              while (!stop_thread) {
                std::this_thread::sleep_for(1ms);
              }
              // The shell is gone by now: these must do nothing.
              for (int i = 0; i < 100; ++i) shared->request_repaint();
            });
          }));
  ASSERT_TRUE(result.ok()) << result.error();
  stop_thread = true;
  requester.join();

  EXPECT_GE(record.max_side, 2048u);
  EXPECT_NE(record.texture_id, ImTextureID{});
  EXPECT_TRUE(record.live_is_texture);
  EXPECT_TRUE(record.dropped_is_texture_in_its_frame);
  EXPECT_FALSE(record.dropped_is_texture_later) << "deleted after its frame, without input";
  // A handle kept past shutdown still answers, and dropping it then makes no GL call.
  EXPECT_EQ(record.texture.id(), record.texture_id) << "replaced in place";
  EXPECT_EQ(record.texture.width(), 4u);
  EXPECT_EQ(record.texture.upload_count(), 2u);
  EXPECT_TRUE(record.texture.headless_pixels().empty());

  // Start-up draws a few frames (settling, glyphs), then nothing while idle.
  EXPECT_EQ(idle_frames.load(), 0u) << "frames while idle";
  ASSERT_GE(record.frames.size(), 4u);
  // Counted where the requester saw them, not guessed from the gaps between frames.
  const size_t startup = startup_frames.load();
  EXPECT_GE(startup, 2u);
  EXPECT_LE(startup, 8u);
  ASSERT_LT(startup, record.frames.size());
  // After the wake-up: the requested frame, the timed one about 120 ms later, and few between.
  const size_t after_wake = record.frames.size() - startup;
  EXPECT_GE(after_wake, 2u);
  EXPECT_LE(after_wake, 6u);
  EXPECT_GE(record.frames.back() - record.frames[startup], 110ms);
  record.shared->request_repaint();  // and from this thread, after run() returned
}

#ifndef _WIN32
uint64_t resident_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return 0;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}
#endif

// Waits (at most 20 s) until the window has drawn no frame for a whole second, far longer than
// any frame takes on a busy machine; false when it never rests.
bool wait_until_resting(const std::atomic<size_t>& frame_count) {
  for (int i = 0; i < 20; ++i) {
    const size_t before = frame_count.load();
    std::this_thread::sleep_for(1s);
    if (frame_count.load() == before) return true;
  }
  return false;
}

// A large picture given up halfway up to the GPU (as when a person steps on while it lands):
// the frame that lets it go frees nothing of it, neither its strips' textures nor the rest of its
// CPU copy; the frames after it free both without any input, and then the window rests.
TEST(WindowLoop, APictureLetGoIsFreedAfterItsFrameAndThenTheWindowRests) {
  const TestDisplay display;
  ORVANE_REQUIRE_DISPLAY(display);
  constexpr uint32_t WIDTH = 2048, HEIGHT = 5120;  // 40 MiB, 2 MiB strips
  std::atomic<int> phase{0};
  std::atomic<size_t> frame_count{0};
  std::atomic<size_t> frames_at_drop{0};
  bool rested_at_start = false;
  bool rested_after_drop = false;
  std::vector<GLuint> names;
  bool kept_in_its_frame = false;
  bool deleted_later = false;
  [[maybe_unused]] uint64_t resident_before_drop = 0, resident_at_drop = 0, resident_later = 0;
  std::thread watcher;
  ShellOptions options;
  options.window.inner_width = 320;
  options.window.inner_height = 240;
  const Result<void> result = run(
      "Orvane release test", options,
      testing::make_app(
          [&](Context& context) {
            ++frame_count;
            if (phase == 1) {
              std::optional<TextureUpload> upload;
              upload.emplace(context.begin_texture_upload(
                  "image",
                  ColorImage{WIDTH, HEIGHT, std::vector<uint8_t>(size_t{WIDTH} * HEIGHT * 4, 77)},
                  {}));
              for (int i = 0; i < 3; ++i) upload->advance(size_t{2} << 20);
              for (const TextureHandle::Piece& piece : upload->texture().pieces()) {
                names.push_back(static_cast<GLuint>(reinterpret_cast<uintptr_t>(piece.id)));
              }
#ifndef _WIN32
              resident_before_drop = resident_bytes();
#endif
              upload.reset();
#ifndef _WIN32
              resident_at_drop = resident_bytes();
#endif
              kept_in_its_frame = !names.empty();
              for (GLuint name : names) kept_in_its_frame &= glIsTexture(name) == GL_TRUE;
              frames_at_drop = frame_count.load();
              phase = 2;
            } else if (phase == 3) {
              deleted_later = !names.empty();
              for (GLuint name : names) deleted_later &= glIsTexture(name) == GL_FALSE;
#ifndef _WIN32
              resident_later = resident_bytes();
#endif
              phase = 4;
              push_quit();
            }
          },
          [&](CreationContext& creation) {
            watcher = std::thread([&, shared = creation.shared_context] {
              rested_at_start = wait_until_resting(frame_count);
              phase = 1;
              shared->request_repaint();
              while (phase != 2) std::this_thread::sleep_for(1ms);
              rested_after_drop = wait_until_resting(frame_count);
              phase = 3;
              shared->request_repaint();
            });
          }));
  watcher.join();
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(rested_at_start);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(kept_in_its_frame) << "the dropping frame deleted the strips itself";
  EXPECT_TRUE(rested_after_drop) << "frames went on after the picture was freed";
  EXPECT_TRUE(deleted_later) << "the strips' textures were not deleted";
#ifndef _WIN32
  // The CPU copy's 34 MiB not yet on the GPU stay in the dropping frame and are gone later (the
  // margin leaves room for the allocator's own bookkeeping, which a sanitizer's grows).
  const int64_t mib = int64_t{1} << 20;
  EXPECT_GE(static_cast<int64_t>(resident_at_drop),
            static_cast<int64_t>(resident_before_drop) - 2 * mib);
  EXPECT_LE(static_cast<int64_t>(resident_later),
            static_cast<int64_t>(resident_at_drop) - 24 * mib);
#endif
}

#ifdef _WIN32
// Windows always has its desktop: the shell asks for no display variable there, and a window opens
// with DISPLAY, WAYLAND_DISPLAY and XDG_RUNTIME_DIR unset.
TEST(WindowLoop, NoDisplayVariableIsNeeded) {
  const TestDisplay display;
  ORVANE_REQUIRE_DISPLAY(display);
  ScopedEnv x11("DISPLAY", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv driver("SDL_VIDEODRIVER", std::nullopt);
  int frames = 0;
  const Result<void> result = run("Orvane", ShellOptions{}, testing::make_app([&](Context&) {
                                    if (++frames == 1) push_quit();
                                  }));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_GE(frames, 1);
}
#else
TEST(WindowLoop, NoDisplayIsAnError) {
  ScopedEnv display("DISPLAY", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv driver("SDL_VIDEODRIVER", std::nullopt);
  bool created = false;
  const Result<void> result = run("Orvane", ShellOptions{}, [&](CreationContext&) {
    created = true;
    return std::unique_ptr<App>(std::make_unique<testing::FunctionApp>(nullptr));
  });
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error().find("window system"), std::string::npos) << result.error();
  EXPECT_FALSE(created);
}
#endif

// SDL's offscreen driver would run an invisible window: refused, on Windows as on Linux (where
// it is asked for with a display present, which it would otherwise have used).
TEST(WindowLoop, OffscreenDriverIsRefused) {
#ifndef _WIN32
  const TestDisplay display;
  ORVANE_REQUIRE_DISPLAY(display);
#endif
  ScopedEnv driver("SDL_VIDEODRIVER", std::string("offscreen"));
  const Result<void> result = run("Orvane", ShellOptions{}, testing::make_app({}));
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error().find("offscreen"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace orvane::shell
