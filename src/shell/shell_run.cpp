// shell::run: SDL2 window, OpenGL 3.3 core context, ImGui with its SDL2 and OpenGL3 backends, and
// an event-driven frame loop that sleeps while nothing happens.
//
// ORVANE_EXIT_AFTER_FIRST_FRAME=1 in the environment makes run() return right after the first
// frame was presented (SDL_GL_SwapWindow); the start-up benchmark uses it.
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#if defined(ORVANE_SANITIZED) && defined(__linux__)
#include <dlfcn.h>
#include <link.h>
#endif

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/path.hpp"
#include "shell/changed_area.hpp"
#include "shell/desktop_scale.hpp"
#include "shell/display_profile.hpp"
#include "shell/font_atlas.hpp"
#include "shell/frame_signature.hpp"
#include "shell/full_screen.hpp"
#include "shell/gl_driver_preload.hpp"
#include "shell/input_mapping.hpp"
#include "shell/shell.hpp"
#include "shell/sub_buffer_present.hpp"
#include "shell/texts.hpp"
#include "shell/window_context.hpp"
#include "shell/x_errors.hpp"

namespace orvane::shell {
namespace {

using SteadyClock = std::chrono::steady_clock;

// After input, ImGui needs one or two more frames to settle hover and release states.
constexpr int kFramesAfterInput = 3;
// The time each frame gives to freeing the textures and picture copies let go earlier
// (GlTextures::delete_retired).
constexpr std::chrono::microseconds RETIRED_TIME_PER_FRAME{2000};

void discard_sdl_log(void*, int, SDL_LogPriority, const char*) {}

#if defined(ORVANE_SANITIZED) && defined(__linux__)
// SDL_Quit unloads the libraries SDL and the GL loader opened (the Mesa driver among them). What
// they keep in their static data until then becomes unreachable, and LeakSanitizer, which looks
// after that, reports it from "<unknown module>", which no suppression can match. Every library
// loaded by now stays mapped until the process ends instead (sanitizer builds only).
void keep_loaded_libraries_for_leak_reports() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/') {
          dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}
#endif

std::string sdl_error() {
  const char* text = SDL_GetError();
  return text != nullptr && text[0] != '\0' ? std::string(text)
                                            : std::string(TEXT_UNKNOWN_SDL_ERROR);
}

bool exit_after_first_frame() {
  const char* value = std::getenv("ORVANE_EXIT_AFTER_FIRST_FRAME");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// The first font atlas, built on a thread while SDL, the window and the GL context start (the
// FreeType rasterising of every glyph of the first frame, off the path to it). It is taken before
// the ImGui context is made: ImGui's allocator counts allocations in the current context, so no
// other ImGui code may run beside the build. Built at the scale the environment names; a window
// of another scale builds its own in its first frame, as without this.
class AtlasAhead {
 public:
  AtlasAhead() = default;
  AtlasAhead(const AtlasAhead&) = delete;
  AtlasAhead& operator=(const AtlasAhead&) = delete;
  ~AtlasAhead() {
    if (thread_.joinable()) thread_.join();
  }

  void start(const FontDefinitions& fonts, const std::vector<std::string>& texts, float scale) {
    try {
      thread_ = std::thread([this, fonts, texts, scale] { build(fonts, texts, scale); });
    } catch (const std::exception&) {
      // No thread (or no memory for the copies): the first frame builds the atlas.
    }
  }

  // The built atlas and its ImGui atlas; both null when none was built.
  std::pair<std::unique_ptr<FontAtlas>, std::unique_ptr<ImFontAtlas>> take() {
    if (thread_.joinable()) thread_.join();
    return {std::move(atlas_), std::move(imgui_)};
  }

 private:
  void build(const FontDefinitions& fonts, const std::vector<std::string>& texts, float scale) {
    try {
      auto atlas = std::make_unique<FontAtlas>();
      atlas->set_definitions(fonts);
      for (const std::string& text : texts) atlas->request(text);
      atlas->set_pixels_per_point(scale);
      auto imgui = std::make_unique<ImFontAtlas>();
      if (!atlas->rebuild(*imgui)) return;
      // The RGBA copy the GL backend uploads, made here too.
      unsigned char* pixels = nullptr;
      int width = 0;
      int height = 0;
      imgui->GetTexDataAsRGBA32(&pixels, &width, &height);
      // The embedded font bytes stay ours whenever this atlas is freed.
      atlas->release_borrowed(*imgui);
      atlas_ = std::move(atlas);
      imgui_ = std::move(imgui);
    } catch (const std::exception&) {
      // No memory: the first frame builds the atlas.
    }
  }

  std::thread thread_;
  std::unique_ptr<FontAtlas> atlas_;  // written by the thread, read after the join
  std::unique_ptr<ImFontAtlas> imgui_;
};

// The scale the first frame will most likely draw at, before there is a window: what the
// environment names on X11 (the X resources need the connection), else 1.
float first_pixels_per_point() {
#ifdef _WIN32
  return 1.0f;
#else
  DesktopScaleSources sources;
  sources.gdk_scale = std::getenv("GDK_SCALE");
  sources.qt_scale_factor = std::getenv("QT_SCALE_FACTOR");
  return desktop_scale(sources);
#endif
}

// Everything run() creates, torn down in reverse order whatever stage start-up reached.
struct Session {
  AtlasAhead atlas_ahead;
  // The ImGui context's font atlas when it was built ahead (the context does not own it); freed
  // after the context.
  std::unique_ptr<ImFontAtlas> fonts_built_ahead;
  GlDriverPreload gl_preload;
  bool sdl = false;
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  ImGuiContext* imgui = nullptr;
  bool sdl_backend = false;
  bool gl_backend = false;
  std::shared_ptr<RepaintSignal> signal;
  std::shared_ptr<GlTextures> textures;
  std::shared_ptr<WindowContext> context;
  std::unique_ptr<DisplayProfileFollower> display_profile;
  std::unique_ptr<App> app;
  // Window units (SDL's window sizes and pointer positions) per point: the X11 desktop's scale,
  // 1 where SDL itself reports points.
  float units_per_point = 1.0f;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
#if defined(ORVANE_SANITIZED) && defined(__linux__)
    keep_loaded_libraries_for_leak_reports();
#endif
    gl_preload.finish();
    app.reset();  // the app's textures go while the GL context still exists
    display_profile.reset();
    if (textures) textures->context_lost();
    if (signal) signal->shutdown();
    if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
    if (sdl_backend) ImGui_ImplSDL2_Shutdown();
    if (imgui != nullptr) {
      if (context) context->atlas().release_borrowed(*ImGui::GetIO().Fonts);
      ImGui::DestroyContext(imgui);
    }
    if (gl != nullptr) SDL_GL_DeleteContext(gl);
    if (window != nullptr) SDL_DestroyWindow(window);
    if (sdl) SDL_Quit();
  }
};

void set_icon(SDL_Window* window, const IconData& icon) {
  const uint64_t expected = uint64_t{icon.width} * icon.height * 4u;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected || icon.width > 4096 ||
      icon.height > 4096) {
    return;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(icon.rgba.data()), static_cast<int>(icon.width),
      static_cast<int>(icon.height), 32, static_cast<int>(icon.width * 4u), SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

int window_extent(float points) {
  if (!std::isfinite(points) || points < 1.0f) return 1;
  return static_cast<int>(std::lround(std::min(points, 16384.0f)));
}

class FrameLoop {
 public:
  FrameLoop(Session& session, const WindowOptions& window)
      : s_(session), window_(window), presenter_(session.window) {}

  void run() {
    int frames_due = kFramesAfterInput;  // the first frame and its settling frames
    const bool stop_after_first = exit_after_first_frame();
    while (running_) {
      SDL_Event event;
      int got = 0;
      const auto deadline = s_.context->deadline();
      if (frames_due <= 0 && !icon_done_ && presented_once_) {
        // Nothing to draw: the moment for the icon. Events that came meanwhile are read next.
        set_window_icon();
        got = SDL_PollEvent(&event);
      } else if (frames_due > 0) {
        got = SDL_PollEvent(&event);
      } else if (deadline) {
        const auto wait = *deadline - SteadyClock::now();
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        got = ms <= 0
                  ? SDL_PollEvent(&event)
                  : SDL_WaitEventTimeout(&event, static_cast<int>(std::min<int64_t>(ms, INT_MAX)));
      } else {
        got = SDL_WaitEvent(&event);
      }
      while (got != 0) {
        const int asked = handle(event);
        if (asked == kFramesAfterInput) pending_.fresh = true;
        frames_due = std::max(frames_due, asked);
        got = SDL_PollEvent(&event);
      }
      if (!running_) break;
      const auto now = SteadyClock::now();
      if (deadline && *deadline <= now) frames_due = std::max(frames_due, 1);
      if (frames_due <= 0) continue;
      s_.context->clear_deadline_if_reached(now);
      draw_frame();
      --frames_due;
      if (stop_after_first) break;
      // Full screen asked for in this frame: the window changes once the frame is on screen.
      if (s_.context->take_full_screen_change()) {
        s_.context->note_full_screen(full_screen_.set(s_.window, s_.context->full_screen()));
        frames_due = std::max(frames_due, kFramesAfterInput);
      }
      // Textures (and picture copies) let go so far are freed once the frame is on screen, a few
      // per frame, in frames that draw nothing new and so are neither rendered nor presented;
      // input between them is taken as usual.
      if (s_.textures->delete_retired(RETIRED_TIME_PER_FRAME)) {
        frames_due = std::max(frames_due, 1);
      }
      // New glyphs, fonts or panel sizes: one more frame shows them.
      if (s_.context->take_settle_request()) frames_due = std::max(frames_due, 1);
    }
  }

 private:
  // Returns how many frames the event asks for.
  int handle(const SDL_Event& event) {
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == s_.signal->event_type()) {
      s_.signal->taken();
      return 1;
    }
    // The window's monitor or its profile changed: the app sees the new profile in its next frame.
    if (s_.display_profile->handle(event)) {
      s_.context->set_display_profile(s_.display_profile->profile());
      if (event.type == SDL_SYSWMEVENT) return 1;
    }
    switch (event.type) {
      case SDL_QUIT:
        running_ = false;
        return 0;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE &&
            event.window.windowID == SDL_GetWindowID(s_.window)) {
          running_ = false;
          return 0;
        }
        // Shown, exposed, resized: what is on screen may have been lost, so the next frame is
        // presented whatever it holds.
        force_present_ = true;
        return kFramesAfterInput;
      case SDL_KEYDOWN: {
        KeyPress press;
        press.key = key_from_sdl(event.key.keysym.sym);
        press.modifiers = modifiers_from_sdl(event.key.keysym.mod);
        press.repeat = event.key.repeat != 0;
        pending_.key_presses.push_back(press);
        return kFramesAfterInput;
      }
      case SDL_MOUSEWHEEL:
        pending_.wheel_y += wheel_points(event.wheel.preciseY, event.wheel.direction);
        return kFramesAfterInput;
      case SDL_DROPFILE:
      case SDL_DROPTEXT: {
        DroppedItem item;
        if (event.drop.file != nullptr) {
          // SDL hands the path as UTF-8 bytes; a Linux path is those bytes.
          if (event.drop.type == SDL_DROPFILE) {
            item.path = path_from_utf8(event.drop.file);  // SDL hands over UTF-8 on Windows
          }
          SDL_free(event.drop.file);
        }
        pending_.dropped.push_back(std::move(item));
        return kFramesAfterInput;
      }
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) ++pending_.primary_presses;
        if (completes_double_click(event.button.button, event.button.clicks)) {
          // Window units to points, as every pointer position the app sees.
          const float units = s_.units_per_point;
          pending_.double_clicks.push_back(Point{static_cast<float>(event.button.x) / units,
                                                 static_cast<float>(event.button.y) / units});
        }
        return kFramesAfterInput;
      case SDL_KEYUP:
      case SDL_TEXTINPUT:
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONUP:
      case SDL_DROPBEGIN:
      case SDL_DROPCOMPLETE:
        return kFramesAfterInput;
      default:
        return 0;
    }
  }

  void draw_frame() {
    WindowContext& context = *s_.context;
    ImGuiIO& io = ImGui::GetIO();
    int window_width = 0;
    int window_height = 0;
    int drawable_width = 0;
    int drawable_height = 0;
    SDL_GetWindowSize(s_.window, &window_width, &window_height);
    SDL_GL_GetDrawableSize(s_.window, &drawable_width, &drawable_height);
    const float units = s_.units_per_point;
    // Device pixels per point. Where SDL's window size is the drawable divided by the scale and
    // rounded to whole points (Windows), the ratio is a little off the monitor's scale, and a
    // picture at 100 % would be drawn a fraction of a pixel larger or smaller than its pixels.
    float pixels_per_point = 1.0f;
    if (window_width > 0 && drawable_width > 0) {
      pixels_per_point =
          static_cast<float>(drawable_width) * units / static_cast<float>(window_width);
    }
    if (const auto exact = window_dpi_scale(s_.window)) pixels_per_point = *exact;
    context.atlas().set_pixels_per_point(pixels_per_point);
    context.set_pixels_per_point(pixels_per_point);
    io.FontGlobalScale = 1.0f / context.atlas().pixels_per_point();
    if (context.atlas().needs_rebuild() || !io.Fonts->IsBuilt()) {
      // The atlas grows between frames; its GPU copy is made again from the new pixels.
      if (device_objects_) ImGui_ImplOpenGL3_DestroyFontsTexture();
      context.atlas().rebuild(*io.Fonts);
      if (device_objects_) ImGui_ImplOpenGL3_CreateFontsTexture();
      ++font_texture_changes_;
    }

    InputSnapshot& input = context.mutable_input();
    input = std::move(pending_);
    pending_ = InputSnapshot{};
    input.pointer.reset();
    if (SDL_GetMouseFocus() == s_.window) {
      int x = 0;
      int y = 0;
      SDL_GetMouseState(&x, &y);
      input.pointer = Point{static_cast<float>(x) / units, static_cast<float>(y) / units};
    }

    ImGui_ImplOpenGL3_NewFrame();
    device_objects_ = true;
    ImGui_ImplSDL2_NewFrame();
    // ImGui lays out in points at one scale for both axes: the drawable's pixels over the pixels
    // per point (DisplaySize x DisplayFramebufferScale is the drawable), the backend's pointer in
    // window units over the window units per point.
    if (io.DisplaySize.x > 0.0f && io.DisplaySize.y > 0.0f && drawable_width > 0 &&
        drawable_height > 0) {
      io.DisplaySize = ImVec2(static_cast<float>(drawable_width) / pixels_per_point,
                              static_cast<float>(drawable_height) / pixels_per_point);
      io.DisplayFramebufferScale = ImVec2(pixels_per_point, pixels_per_point);
    }
    if (units != 1.0f && ImGui::IsMousePosValid(&io.MousePos)) {
      io.MousePos = ImVec2(io.MousePos.x / units, io.MousePos.y / units);
    }
    ImGui::NewFrame();
    context.begin_layout(io.DisplaySize);
    s_.app->update(context);
    ImGui::Render();

    // The panels paint no background of their own: the clear is their fill, so the software
    // renderer shades each pixel of the window once, not twice.
    const ImVec4 fill = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    const ImVec4 clear(fill.x, fill.y, fill.z, 1.0f);
    // A frame that would draw exactly what is on screen is not rendered or presented: wake-ups
    // that change nothing (a background repaint request while an animation frame still has time to
    // run, the frames that settle ImGui's hover state) cost no rendering.
    candidate_.assign(*ImGui::GetDrawData(), s_.textures->changes(), font_texture_changes_,
                      drawable_width, drawable_height, clear);
    input = InputSnapshot{};
    if (!force_present_ && candidate_ == presented_) return;

    ImDrawData& data = *ImGui::GetDrawData();
    glViewport(0, 0, drawable_width, drawable_height);
    glClearColor(clear.x, clear.y, clear.z, clear.w);
    // Only texture content changed (an animation's next frame) and everything else is drawn as
    // in the frame on screen: only the pixels that show changed texels are drawn and put on the
    // window, where the window system can take a part of the back buffer. That needs a back
    // buffer that holds the frame on screen, which a buffer swap does not leave behind: the
    // first such frame is drawn whole and put on the window the same way, which keeps the back
    // buffer as it is, and the ones after it are drawn in part. Anything else (a resize, an
    // expose, the first frame, any other change) is drawn whole and swapped.
    if (!force_present_ && presenter_.available() && !s_.textures->unplaced_change() &&
        candidate_.draws_alike(presented_)) {
      const PixelBox box = changed_pixels(data, s_.textures->changes_since_presented(),
                                          drawable_width, drawable_height);
      if (box.empty()) {
        // The changed textures are not drawn: the window shows this frame already.
        frame_presented();
        return;
      }
      if (back_buffer_is_on_screen_) {
        const int bottom = drawable_height - box.y1;
        glEnable(GL_SCISSOR_TEST);
        glScissor(box.x0, bottom, box.width(), box.height());
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        limit_draw_data(data, box, drawable_height);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        presenter_.present(box.x0, bottom, box.width(), box.height());
      } else {
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        presenter_.present(0, 0, drawable_width, drawable_height);
        back_buffer_is_on_screen_ = true;
      }
      frame_presented();
      return;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    SDL_GL_SwapWindow(s_.window);
    back_buffer_is_on_screen_ = false;
    frame_presented();
  }

  void frame_presented() {
    presented_once_ = true;
    std::swap(presented_, candidate_);
    force_present_ = false;
    s_.textures->presented();
  }

  void set_window_icon() {
    icon_done_ = true;
    std::shared_ptr<const IconData> icon = window_.icon;
    if (!icon && window_.make_icon) icon = window_.make_icon();
    if (icon) set_icon(s_.window, *icon);
  }

  Session& s_;
  const WindowOptions& window_;
  bool icon_done_ = false;
  bool presented_once_ = false;
  InputSnapshot pending_;
  bool running_ = true;
  bool device_objects_ = false;
  uint64_t font_texture_changes_ = 0;
  FullScreen full_screen_;
  FrameSignature presented_;  // of the frame on screen
  FrameSignature candidate_;
  bool force_present_ = true;
  SubBufferPresenter presenter_;
  // The back buffer holds exactly what the window shows (it was last put on the window without
  // a swap).
  bool back_buffer_is_on_screen_ = false;
};

}  // namespace

Result<void> run(const std::string& app_name, const ShellOptions& options,
                 const CreateApp& create) {
  SDL_LogSetOutputFunction(discard_sdl_log, nullptr);
  Session s;
  if (options.first_fonts) {
    s.atlas_ahead.start(*options.first_fonts, options.first_texts, first_pixels_per_point());
  }
  // A viewer window should not switch a compositor off.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The click that focuses the window also acts (a toolbar button, an edge arrow).
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
#ifdef _WIN32
  // Window sizes and pointer positions in points, the drawable in physical pixels.
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");
  // Only SDL's own windows driver shows a real window; SDL_VIDEODRIVER in the environment still
  // wins over this hint (and is checked below).
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "windows");
  // The entry point is ours (the arguments come from the UTF-16 command line), not SDL_main.
  SDL_SetMainReady();
#endif

#if defined(__linux__) || defined(__FreeBSD__)
  // Only x11 and wayland are acceptable, and each only when its display can exist: probing
  // wayland without XDG_RUNTIME_DIR makes libwayland print to stderr. SDL_VIDEODRIVER in the
  // environment still wins over this hint (and is checked below).
  const char* display = std::getenv("DISPLAY");
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  // A Wayland session (WAYLAND_DISPLAY set) is drawn natively: through XWayland the window would
  // be scaled up by the compositor, blurred. X11 comes first otherwise.
  const bool x11 = display != nullptr && display[0] != '\0';
  const bool runtime = runtime_dir != nullptr && runtime_dir[0] != '\0';
  const bool wayland_named = wayland_display != nullptr && wayland_display[0] != '\0' &&
                             (wayland_display[0] == '/' || runtime);
  const bool wayland = wayland_named || runtime;
  const char* forced = std::getenv("SDL_VIDEODRIVER");
  const bool driver_forced = forced != nullptr && forced[0] != '\0';
  if (!x11 && !wayland && !driver_forced) {
    return make_error(TEXT_NO_DISPLAY_SET);
  }
  // SDL takes the window class (X11 WM_CLASS, Wayland app_id) from these when its video driver
  // starts; a value already in the environment is the user's and stays.
  if (!options.app_id.empty()) {
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 0);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 0);
  }
  // SDL's first initialisation loads its D-Bus library; the GL driver is loaded while the video
  // driver starts, which loads nothing (see gl_driver_preload.hpp).
  s.sdl = SDL_Init(SDL_INIT_EVENTS) == 0;
  if (!s.sdl) {
    return make_error("no usable window system (x11 or wayland; is DISPLAY set?): " + sdl_error());
  }
  s.gl_preload.start();
  bool video = false;
  if (wayland_named && !driver_forced) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (!video) {
    std::string drivers;
    if (x11) drivers = "x11";
    if (wayland && !wayland_named) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty() && !driver_forced) {
      return make_error(fill_in(TEXT_NO_DRIVER_TO_TRY, sdl_error()));
    }
    if (!driver_forced) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    // Only where X11 may be used, and before SDL keeps the handler it finds as the one it falls
    // back to.
    if (x11 || driver_forced) filter_x_errors();
    video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (!video) {
    return make_error("no usable window system (x11 or wayland; is DISPLAY set?): " + sdl_error());
  }
#else
  filter_x_errors();
  s.sdl = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  if (!s.sdl) {
    return make_error(fill_in(TEXT_DRIVER_NOT_STARTED, sdl_error()));
  }
#endif
#if defined(__linux__) || defined(__FreeBSD__)
  // After SDL_Init, so that this handler and not one SDL may set is the one in place.
  handle_x_connection_loss(options.before_lost_display_exit);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr ||
      (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
    // The offscreen and dummy drivers would run an invisible window.
    return make_error(
        fill_in(TEXT_DRIVER_NOT_X11_OR_WAYLAND, driver != nullptr ? driver : TEXT_NO_DRIVER));
  }
#elif defined(_WIN32)
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "windows") != 0) {
    return make_error(
        fill_in(TEXT_DRIVER_NOT_WINDOWS, driver != nullptr ? driver : TEXT_NO_DRIVER));
  }
#endif

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

  s.window = SDL_CreateWindow(
      app_name.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
      window_extent(options.window.inner_width), window_extent(options.window.inner_height),
      SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (s.window == nullptr) return make_error(fill_in(TEXT_CANNOT_CREATE_WINDOW, sdl_error()));
  // Shown once it has the size the desktop's scale and the work area give it.
  s.units_per_point =
      size_new_window(s.window, options.window.inner_width, options.window.inner_height);
  SDL_ShowWindow(s.window);
  refit_shown_window(s.window, options.window.inner_width, options.window.inner_height,
                     s.units_per_point);

  s.gl = SDL_GL_CreateContext(s.window);
  if (s.gl == nullptr) return make_error(fill_in(TEXT_CANNOT_CREATE_GL_CONTEXT, sdl_error()));
  if (SDL_GL_MakeCurrent(s.window, s.gl) != 0) {
    return make_error(fill_in(TEXT_CANNOT_USE_GL_CONTEXT, sdl_error()));
  }
  SDL_GL_SetSwapInterval(1);
  // The context holds the driver it loaded; a preloaded one it did not take is unloaded.
  s.gl_preload.finish();

  IMGUI_CHECKVERSION();
  auto [atlas_ahead, fonts_ahead] = s.atlas_ahead.take();
  s.fonts_built_ahead = std::move(fonts_ahead);
  s.imgui = ImGui::CreateContext(s.fonts_built_ahead.get());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is saved between runs
  io.LogFilename = nullptr;
  if (!ImGui_ImplSDL2_InitForOpenGL(s.window, s.gl)) {
    return make_error(TEXT_CANNOT_START_SDL2_BACKEND);
  }
  s.sdl_backend = true;
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    return make_error(TEXT_CANNOT_START_GL_RENDERER);
  }
  s.gl_backend = true;

  GLint max_side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
  if (max_side <= 0) return make_error(TEXT_NO_TEXTURE_SIZE);

  uint32_t event_type = SDL_RegisterEvents(1);
  if (event_type == static_cast<uint32_t>(-1)) event_type = SDL_USEREVENT;
  s.signal = std::make_shared<RepaintSignal>(event_type);
  s.textures = std::make_shared<GlTextures>();
  s.context =
      std::make_shared<WindowContext>(s.signal, s.textures, static_cast<uint64_t>(max_side));
  if (atlas_ahead && s.fonts_built_ahead) s.context->atlas() = std::move(*atlas_ahead);
  s.display_profile = std::make_unique<DisplayProfileFollower>(s.window);
  s.context->set_display_profile(s.display_profile->profile());

  int drawable_width = 0;
  int drawable_height = 0;
  SDL_GL_GetDrawableSize(s.window, &drawable_width, &drawable_height);
  CreationContext creation{*s.context, s.context,
                           static_cast<uint32_t>(std::max(drawable_width, 0)),
                           static_cast<uint32_t>(std::max(drawable_height, 0))};
  s.app = create(creation);
  if (!s.app) return make_error(TEXT_APP_NOT_CREATED);

#if defined(__linux__) || defined(__FreeBSD__)
  // Again, in case the window's set-up replaced it.
  handle_x_connection_loss(options.before_lost_display_exit);
#endif
  FrameLoop loop(s, options.window);
  loop.run();
  return Ok{};
}

}  // namespace orvane::shell
