/*
 * Runs an app's frames through ImGui with no window and no GPU, so that input can be scripted and
 * the results inspected. frame() rebuilds the font atlas if needed, copies the scripted input into
 * ImGui's IO and the context's snapshot, lets the app update, renders, and then applies a
 * full-screen change to the display size. run_until() repeats frame() and sleeps on the context's
 * condition variable in between. Textures end up as plain byte vectors, and repaint requests are
 * recorded under a mutex.
 */
#include "shell/headless.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <tuple>
#include <utility>

#include "shell/context_core.hpp"

namespace orvane::shell {
namespace {

// Keeps each texture's last premultiplied upload in memory. A memory limit, when set, stands for a
// GPU without room: a larger content fails as GL_OUT_OF_MEMORY would.
class MemoryTextures : public TextureBackend {
 public:
  std::optional<TextureFailure> upload(TextureHandle::State& state, ColorImage&& premultiplied,
                                       const TextureOptions&,
                                       const std::optional<TexelRect>& changed) override {
    // Zero marks a texture that has no id yet; later uploads keep the id given here.
    if (state.id == 0) state.id = next_id_++;
    // Checked before any pixels are stored. The old content goes too, so a failed texture does not
    // keep a stale picture.
    if (memory_limit_ && premultiplied.rgba.size() > *memory_limit_) {
      state.headless_pixels.clear();
      return TextureFailure{true, "GL_OUT_OF_MEMORY"};
    }
    // A partial copy needs earlier content of the same byte size to land in; without it the whole
    // buffer is taken below.
    if (changed && state.headless_pixels.size() == premultiplied.rgba.size()) {
      // Only the changed rows' span is premultiplied, and only it is taken.
      const size_t row_bytes = size_t{premultiplied.width} * 4;
      // Byte offsets within a row, the end exclusive. With width 8 and a change of x 2 to 5 in row
      // 3, a row is 32 bytes, begin is 8 and end 20, so bytes 104 to 116 are copied: three texels.
      const size_t begin = size_t{changed->x0} * 4;
      const size_t end = size_t{changed->x1} * 4;
      for (uint32_t y = changed->y0; y < changed->y1; ++y) {
        std::copy(premultiplied.rgba.begin() + static_cast<ptrdiff_t>(y * row_bytes + begin),
                  premultiplied.rgba.begin() + static_cast<ptrdiff_t>(y * row_bytes + end),
                  state.headless_pixels.begin() + static_cast<ptrdiff_t>(y * row_bytes + begin));
      }
      return std::nullopt;
    }
    state.headless_pixels = std::move(premultiplied.rgba);
    state.strips.clear();
    return std::nullopt;
  }
  void release(TextureHandle::State& state) override {
    state.headless_pixels.clear();
    state.strips.clear();
  }
  // The strips' own rows land in one buffer of the whole picture.
  std::optional<TextureFailure> upload_strip(TextureHandle::State& state, TextureStrip& strip,
                                             const uint8_t* rows, const TextureOptions&) override {
    if (state.id == 0) state.id = next_id_++;
    strip.id = next_id_++;
    const size_t row_bytes = size_t{state.width} * 4;
    const size_t total = row_bytes * state.height;
    if (memory_limit_ && total > *memory_limit_) {
      state.headless_pixels.clear();
      return TextureFailure{true, "GL_OUT_OF_MEMORY"};
    }
    // The first strip creates the whole buffer zeroed, so rows whose strips have not arrived read
    // as transparent black.
    if (state.headless_pixels.size() != total) state.headless_pixels.assign(total, 0);
    // The rows passed in start at stored_first, which may lie before the strip's own first row.
    // With first_row 100 and stored_first 99, one row is skipped and the copy lands at row 100 of
    // the picture.
    const uint8_t* own = rows + size_t{strip.first_row - strip.stored_first} * row_bytes;
    std::copy(own, own + size_t{strip.rows} * row_bytes,
              state.headless_pixels.begin() +
                  static_cast<std::ptrdiff_t>(size_t{strip.first_row} * row_bytes));
    return std::nullopt;
  }
  void set_memory_limit(std::optional<uint64_t> bytes) { memory_limit_ = bytes; }

 private:
  // Starts at 1 because 0 means no id. Textures and strips draw from the same counter, so their
  // ids do not collide.
  uintptr_t next_id_ = 1;
  std::optional<uint64_t> memory_limit_;
};

class HeadlessContext : public ContextCore {
 public:
  explicit HeadlessContext(uint64_t max_side)
      : HeadlessContext(max_side, std::make_shared<MemoryTextures>()) {}
  // The base is initialised first and copies the pointer; only then is it moved into memory_. Both
  // therefore share one backend, and the memory limit set here reaches the uploads made through
  // ContextCore.
  HeadlessContext(uint64_t max_side, std::shared_ptr<MemoryTextures> textures)
      : ContextCore(textures), max_side_(max_side), memory_(std::move(textures)) {}

  void set_texture_memory_limit(std::optional<uint64_t> bytes) { memory_->set_memory_limit(bytes); }

  std::shared_ptr<const std::vector<uint8_t>> display_profile() const override { return profile_; }
  void set_display_profile(std::vector<uint8_t> profile) {
    // An empty profile is stored as null. A new profile is a new vector, so a caller still holding
    // the earlier pointer keeps unchanged bytes.
    profile_ = profile.empty() ? nullptr
                               : std::make_shared<const std::vector<uint8_t>>(std::move(profile));
  }

  void request_repaint() override {
    {
      std::lock_guard lock(mutex_);
      ++immediate_;
      // The flag outlives the notification: a request made before wait_for_repaint() starts
      // waiting still ends that wait at once.
      wake_ = true;
    }
    wakeup_.notify_all();
  }
  void request_repaint_after(std::chrono::nanoseconds delay) override {
    const auto due = std::chrono::steady_clock::now() + delay;
    std::lock_guard lock(mutex_);
    last_after_ = delay;
    // Only the earliest deadline is kept, while last_after_ records the latest call. Delays of
    // 500, 100 and 300 ms asked for together leave due_ at 100 ms and last_after_ at 300 ms.
    if (!due_ || due < *due_) due_ = due;
  }
  uint64_t max_texture_side() const override { return max_side_; }
  // Every string the shell's text helpers draw passes here; the frame's list is kept for tests.
  void ensure_glyphs(std::string_view utf8) override {
    ContextCore::ensure_glyphs(utf8);
    texts_.emplace_back(utf8);
  }
  std::vector<std::string>& texts() { return texts_; }

  uint64_t immediate_repaints() const {
    std::lock_guard lock(mutex_);
    return immediate_;
  }
  std::optional<std::chrono::nanoseconds> last_repaint_after() const {
    std::lock_guard lock(mutex_);
    return last_after_;
  }
  void reset_counters() {
    std::lock_guard lock(mutex_);
    immediate_ = 0;
    last_after_.reset();
  }
  // Sleeps, as the window loop does, until a repaint is requested, a timed repaint falls due or
  // `until` passes.
  void wait_for_repaint(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    const auto end = due_ && *due_ < until ? *due_ : until;
    // The predicate filters out spurious wake-ups; reaching `end` finishes the wait whatever the
    // flag says.
    wakeup_.wait_until(lock, end, [this] { return wake_; });
    wake_ = false;
    // A deadline still ahead is kept for the next wait, as when an immediate request ended this
    // one early.
    if (due_ && *due_ <= std::chrono::steady_clock::now()) due_.reset();
  }

 private:
  const uint64_t max_side_;
  std::shared_ptr<MemoryTextures> memory_;
  // Guards immediate_, wake_, last_after_ and due_; mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::condition_variable wakeup_;
  uint64_t immediate_ = 0;
  bool wake_ = false;
  std::optional<std::chrono::nanoseconds> last_after_;
  std::vector<std::string> texts_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  std::shared_ptr<const std::vector<uint8_t>> profile_;
};

// Makes a shell's ImGui context current for the duration of a call.
class CurrentImGui {
 public:
  // Reads the current context before replacing it, so nested uses unwind in order and a caller's
  // own ImGui context comes back.
  explicit CurrentImGui(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
  }
  ~CurrentImGui() { ImGui::SetCurrentContext(previous_); }
  CurrentImGui(const CurrentImGui&) = delete;
  CurrentImGui& operator=(const CurrentImGui&) = delete;

 private:
  ImGuiContext* previous_;
};

}  // namespace

// The state behind the shell. The ImGui context is a raw pointer owned here and destroyed by
// ~HeadlessShell(), while the app needs it and the HeadlessContext alive.
struct HeadlessShell::Impl {
  ImGuiContext* imgui = nullptr;
  std::shared_ptr<HeadlessContext> context;
  std::unique_ptr<App> app;
  float width = 0;
  float height = 0;
  // The monitor, and the display's own size while it covers the monitor.
  float monitor_width = 1920.0f;
  float monitor_height = 1080.0f;
  // Holds the size to return to, and is empty outside full screen.
  std::optional<std::pair<float, float>> windowed;
  // The previous frame's pointer and button, to tell a frame whose input changed.
  std::optional<Point> last_pointer;
  bool last_primary_down = false;
};

HeadlessShell::HeadlessShell(const CreateApp& create, float width, float height,
                             uint64_t max_texture_side)
    : impl_(std::make_unique<Impl>()) {
  impl_->width = width;
  impl_->height = height;
  impl_->imgui = ImGui::CreateContext();
  // CreateContext() puts back a context that was current before it, so the new one must be made
  // current explicitly before its IO is touched.
  CurrentImGui current(impl_->imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is saved between runs
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  impl_->context = std::make_shared<HeadlessContext>(max_texture_side);
  CreationContext creation{*impl_->context, impl_->context,
                           static_cast<uint32_t>(std::lround(std::max(width, 0.0f))),
                           static_cast<uint32_t>(std::lround(std::max(height, 0.0f)))};
  impl_->app = create(creation);
}

HeadlessShell::~HeadlessShell() {
  // CurrentImGui would not do here: if the shell's own context was current, it would restore a
  // pointer to the context just destroyed. Null is set in that case instead.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(impl_->imgui);
  impl_->app.reset();  // the app and its textures before anything else
  // Has to precede DestroyContext(), which frees the font atlas that the context owns.
  impl_->context->atlas().release_borrowed(*ImGui::GetIO().Fonts);
  ImGui::DestroyContext(impl_->imgui);
  ImGui::SetCurrentContext(previous == impl_->imgui ? nullptr : previous);
}

void HeadlessShell::frame(const ScriptedFrame& input) {
  CurrentImGui current(impl_->imgui);
  HeadlessContext& context = *impl_->context;
  ImGuiIO& io = ImGui::GetIO();
  // Must come before NewFrame(), which expects a built font atlas.
  if (context.atlas().needs_rebuild() || !io.Fonts->IsBuilt()) context.atlas().rebuild(*io.Fonts);

  io.DisplaySize = ImVec2(impl_->width, impl_->height);
  const float scale = context.pixels_per_point();
  io.DisplayFramebufferScale = ImVec2(scale, scale);
  // Glyphs are rasterised at the atlas's pixel density and scaled back to points: at 2 pixels per
  // point they are drawn at 0.5.
  io.FontGlobalScale = 1.0f / context.atlas().pixels_per_point();
  // A fixed step, so ImGui's timing depends on the number of frames and not on the machine's
  // speed.
  io.DeltaTime = 1.0f / 60.0f;
  // -FLT_MAX is ImGui's own mark for a mouse that is not available.
  io.MousePos =
      input.pointer ? ImVec2(input.pointer->x, input.pointer->y) : ImVec2(-FLT_MAX, -FLT_MAX);
  io.MouseDown[0] = input.primary_down;
  // ImGui counts wheel steps, here 40 units each: a wheel_y of 80 becomes 2.
  io.MouseWheel = input.wheel_y / 40.0f;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  // ImGui has one state per modifier for the whole frame, so a modifier held in any key press
  // counts for all of them; the snapshot keeps each press with its own.
  for (const KeyPress& press : input.key_presses) {
    ctrl = ctrl || press.modifiers.ctrl;
    shift = shift || press.modifiers.shift;
    alt = alt || press.modifiers.alt;
  }
  io.KeyCtrl = ctrl;
  io.KeyShift = shift;
  io.KeyAlt = alt;

  InputSnapshot& snapshot = context.mutable_input();
  snapshot.key_presses = input.key_presses;
  snapshot.dropped = input.dropped;
  snapshot.pointer = input.pointer;
  snapshot.wheel_y = input.wheel_y;
  // A press is the change from up to down. Holding the button over several frames counts once, and
  // double_click has no effect without that change and a pointer.
  if (input.primary_down && !impl_->last_primary_down) {
    snapshot.primary_presses = 1;
    if (input.double_click && input.pointer) snapshot.double_clicks = {*input.pointer};
  }
  // The first test settles the case where only one frame has a pointer, so last_pointer is
  // dereferenced only when it holds a value.
  const bool pointer_moved = input.pointer.has_value() != impl_->last_pointer.has_value() ||
                             (input.pointer && (input.pointer->x != impl_->last_pointer->x ||
                                                input.pointer->y != impl_->last_pointer->y));
  snapshot.fresh = !input.key_presses.empty() || !input.dropped.empty() || input.wheel_y != 0 ||
                   pointer_moved || input.primary_down != impl_->last_primary_down;
  impl_->last_pointer = input.pointer;
  impl_->last_primary_down = input.primary_down;

  context.begin_layout(io.DisplaySize);
  context.texts().clear();
  ImGui::NewFrame();
  impl_->app->update(context);
  ImGui::Render();  // the draw data is not used without a GPU
  // Key presses, drops, wheel and clicks last one frame; only the pointer position carries over.
  snapshot = InputSnapshot{};
  snapshot.pointer = input.pointer;
  // Handled after rendering, so this frame keeps the old size and the next one is laid out at the
  // new size.
  if (context.take_full_screen_change()) {
    if (context.full_screen()) {
      impl_->windowed = std::make_pair(impl_->width, impl_->height);
      impl_->width = impl_->monitor_width;
      impl_->height = impl_->monitor_height;
    } else if (impl_->windowed) {
      std::tie(impl_->width, impl_->height) = *impl_->windowed;
      impl_->windowed.reset();
    }
  }
}

bool HeadlessShell::run_until(const std::function<bool()>& pred,
                              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // At least one frame runs and the predicate is tested after each, before the deadline. Even a
    // zero timeout can succeed, and a wait that ends at the deadline is followed by a last frame
    // and test.
    frame();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A frame whose layout or glyphs changed is followed by one more at once.
    if (impl_->context->take_settle_request()) continue;
    impl_->context->wait_for_repaint(deadline);
  }
}

App& HeadlessShell::app() { return *impl_->app; }
Context& HeadlessShell::context() { return *impl_->context; }
std::shared_ptr<Context> HeadlessShell::shared_context() { return impl_->context; }
uint64_t HeadlessShell::immediate_repaints() const { return impl_->context->immediate_repaints(); }
std::optional<std::chrono::nanoseconds> HeadlessShell::last_repaint_after() const {
  return impl_->context->last_repaint_after();
}
// The list belongs to the context and is cleared by the next frame(); copy it to keep it longer.
const std::vector<std::string>& HeadlessShell::texts_drawn() const {
  return impl_->context->texts();
}
void HeadlessShell::reset_repaint_counters() { impl_->context->reset_counters(); }
void HeadlessShell::set_texture_memory_limit(std::optional<uint64_t> bytes) {
  impl_->context->set_texture_memory_limit(bytes);
}
void HeadlessShell::set_display_profile(std::vector<uint8_t> profile) {
  // As the window loop does: the new profile, then a frame.
  impl_->context->set_display_profile(std::move(profile));
  impl_->context->request_repaint();
}
void HeadlessShell::resize(float width, float height) {
  impl_->width = width;
  impl_->height = height;
}
// Only stored here; the display takes this size the next time full screen is entered.
void HeadlessShell::set_monitor_size(float width, float height) {
  impl_->monitor_width = width;
  impl_->monitor_height = height;
}
bool HeadlessShell::full_screen() const { return impl_->context->full_screen(); }
float HeadlessShell::width() const { return impl_->width; }
float HeadlessShell::height() const { return impl_->height; }

// Atlas and context change together because frame() reads the font scale from one and the
// framebuffer scale from the other.
void HeadlessShell::set_pixels_per_point(float scale) {
  impl_->context->atlas().set_pixels_per_point(scale);
  impl_->context->set_pixels_per_point(scale);
}

}  // namespace orvane::shell
