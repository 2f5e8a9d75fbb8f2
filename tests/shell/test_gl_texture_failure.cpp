// Textures the GL refuses, with Mesa's llvmpipe in an Xvfb of the test's own (on Windows the
// system's GL on the desktop): a side beyond GL_MAX_TEXTURE_SIZE (GL_INVALID_VALUE) and a driver
// without memory for the content (the address space capped just above what the process uses, so
// llvmpipe's copy fails: GL_OUT_OF_MEMORY; on Windows the commit charge, through a Job Object).
// Either is reported with the GL's error instead of becoming an empty picture, the texture lets
// its earlier content go, and the same handle takes good content again afterwards.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <functional>

#include <GL/gl.h>
#include <SDL.h>

#include "common/process_memory.hpp"
#include "shell/shell.hpp"
#include "support_apps.hpp"
#include "support_display.hpp"

namespace orvane::shell {
namespace {

#ifndef _WIN32
uint64_t address_space_now() {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const int read = std::fscanf(statm, "%llu", &pages);
  std::fclose(statm);
  return read == 1 ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}
#endif

GLint gl_width(const TextureHandle& texture) {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<uintptr_t>(texture.id())));
  GLint width = -1;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return width;
}

struct Seen {
  const char* name = "";
  bool refused = false;
  std::optional<TextureFailure> failure;
  uint32_t width_after_failure = 1;
  GLint gl_width_after_failure = -1;
  bool recovered = false;
  uint32_t width_after_recovery = 0;
  bool failure_cleared = false;
  GLenum error_left = GL_NO_ERROR;
};

// Loads good content, replaces it through `refuse` (which must make the upload fail), then puts
// good content back.
Seen try_refused(Context& context, const char* name,
                 const std::function<bool(TextureHandle&)>& refuse) {
  Seen seen;
  seen.name = name;
  TextureHandle texture =
      context.load_texture("image", ColorImage{2, 2, std::vector<uint8_t>(16, 200)}, {});
  if (texture.failure() || texture.width() != 2) return seen;
  seen.refused = !refuse(texture);
  seen.failure = texture.failure();
  seen.width_after_failure = texture.width();
  seen.gl_width_after_failure = gl_width(texture);
  seen.recovered = texture.set(ColorImage{3, 1, std::vector<uint8_t>(12, 9)}, {});
  seen.width_after_recovery = texture.width();
  seen.failure_cleared = !texture.failure().has_value();
  seen.error_left = glGetError();
  return seen;
}

TEST(GlTextureFailure, RefusedContentIsReportedAndTheHandleRecovers) {
  const testing::TestDisplay display("640x480x24");
  ORVANE_REQUIRE_DISPLAY(display);
  [[maybe_unused]] bool memory_capped = true;
  ShellOptions options;
  options.window.inner_width = 200;
  options.window.inner_height = 150;
  std::vector<Seen> seen;
  bool done = false;
  const Result<void> result =
      run("Orvane texture test", options, testing::make_app([&](Context& context) {
            if (done) return;
            done = true;
            seen.push_back(try_refused(context, "beyond the largest side", [&](TextureHandle& t) {
              const auto side = static_cast<uint32_t>(context.max_texture_side()) + 1;
              return t.set(ColorImage{side, 1, std::vector<uint8_t>(size_t{side} * 4, 255)}, {});
            }));
            seen.push_back(try_refused(context, "no memory", [&](TextureHandle& t) {
              const uint32_t side = 8192;  // 256 MiB that the driver must copy
              ColorImage big{side, side, std::vector<uint8_t>(size_t{side} * side * 4, 255)};
#ifdef _WIN32
              // The commit charge held for this one call.
              const test_support::CommitCap capped(size_t{64} << 20);
              memory_capped = capped.held();
              if (!memory_capped) return false;
              return t.set(std::move(big), {});
#else
          // Only the soft limit moves, and only for this one call.
          const rlimit capped{address_space_now() + (rlim_t{64} << 20), RLIM_INFINITY};
          rlimit saved{};
          getrlimit(RLIMIT_AS, &saved);
          setrlimit(RLIMIT_AS, &capped);
          const bool uploaded = t.set(std::move(big), {});
          setrlimit(RLIMIT_AS, &saved);
          return uploaded;
#endif
            }));
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
          }));
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_EQ(seen.size(), 2u);
  const std::pair<const char*, bool> expected[] = {{"GL_INVALID_VALUE", false},
                                                   {"GL_OUT_OF_MEMORY", true}};
  for (size_t i = 0; i < seen.size(); ++i) {
#ifdef _WIN32
    if (i == 1 && !memory_capped) {
      GTEST_SKIP() << "the side beyond the largest was checked, a driver out of memory was not: "
                   << test_support::WINE_KEEPS_NO_MEMORY_LIMIT;
    }
#endif
    const Seen& s = seen[i];
    EXPECT_TRUE(s.refused) << s.name;
    ASSERT_TRUE(s.failure.has_value()) << s.name;
    EXPECT_EQ(s.failure->description, expected[i].first) << s.name;
    EXPECT_EQ(s.failure->out_of_memory, expected[i].second) << s.name;
    EXPECT_EQ(s.width_after_failure, 0u) << s.name;
    EXPECT_EQ(s.gl_width_after_failure, 0) << s.name << ": the earlier content is let go too";
    EXPECT_TRUE(s.recovered) << s.name;
    EXPECT_EQ(s.width_after_recovery, 3u) << s.name;
    EXPECT_TRUE(s.failure_cleared) << s.name;
    EXPECT_EQ(s.error_left, static_cast<GLenum>(GL_NO_ERROR)) << s.name << ": no error left over";
  }
}

}  // namespace
}  // namespace orvane::shell
