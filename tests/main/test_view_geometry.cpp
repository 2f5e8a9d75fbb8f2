// Fit, zoom steps, wheel zoom about the pointer, dragging, and the SVG re-render schedule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "main/viewer_app.hpp"

namespace orvane::app {
namespace {

// Checks the arithmetic of zoom, fit, pan and the SVG re-render deadline on ViewerApp objects that
// are filled by hand, without a harness or frames. A test takes an app from picture_app, usually
// brings it to a starting view with set_view, runs a command and reads view, svg_rerender_due or
// the rectangle from picture_rect. Times are passed in as arguments, so deadlines compare exactly
// and nothing waits. Zoom is in device pixels per source pixel, while pan and rectangles are in
// points; the two coincide until the DisplayScale tests set pixels_per_point.
const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);
// A deadline set at this time is one second earlier than one set at T0, which lets a test tell a
// set-up's schedule from the tested change's.
const Clock::time_point BEFORE = T0 - std::chrono::seconds(1);
const ViewRect AREA{Vec2{100, 50}, Vec2{900, 650}};  // 800 x 600, centre (500, 350)

std::unique_ptr<ViewerApp> picture_app(uint64_t width, uint64_t height,
                                       const char* name = "p.png") {
  auto app = std::make_unique<ViewerApp>(nullptr);
  // The named file comes first and is the current one, so its extension decides whether a zoom
  // change schedules a re-render. The second entry is a PNG, which never would.
  app->files = {std::filesystem::path("/pictures") / name, "/pictures/other.png"};
  app->source_size = SourceSize{width, height};
  return app;
}

// Brings the view to this pan, zoom and mode through the view's own commands: actual size, a zoom
// step from 100 % (exact, since it multiplies by 1), the fit mode (which keeps the zoom until the
// next fit) and a drag. The zoom step schedules an SVG's re-render at `now`.
void set_view(ViewerApp& app, Vec2 pan, float zoom, bool fit, Clock::time_point now = T0) {
  app.show_actual_size();
  app.zoom_step(zoom, now);
  // Fit mode has to come after the zoom step, because a step switches it off.
  if (fit) app.fit_to_window();
  // The drag comes last: fit_to_window sets the pan back to zero, and a zoom step would scale it.
  app.pan_by(pan);
}

struct FitCase {
  const char* name;
  uint64_t width, height;
  float area_width, area_height;
  float expected;
};

TEST(ApplyFit, Table) {
  const float inf = std::numeric_limits<float>::infinity();
  // The fit takes the smaller of the width and height ratios and keeps it between MIN_ZOOM and 1.
  // For 1600 x 300 in 800 x 600 the ratios are 0.5 and 2, giving 0.5; for 1 x 100000 the smaller
  // is 0.006, raised to 0.01. A zero size divides to infinity and ends at 1, a NaN ratio gives way
  // to the other one, and two NaNs give 1.
  const std::vector<FitCase> cases = {
      {"4000 x 3000 in 800 x 600", 4000, 3000, 800, 600, 0.2f},
      {"100 x 50 is not enlarged", 100, 50, 800, 600, 1.0f},
      {"1 x 100000 stops at the minimum", 1, 100000, 800, 600, 0.01f},
      {"the tighter side decides", 1600, 300, 800, 600, 0.5f},
      {"no size yet: both ratios infinite", 0, 0, 800, 600, 1.0f},
      {"zero area and zero size: both NaN", 0, 0, 0, 0, 1.0f},
      {"one NaN ratio takes the other", 0, 1000, 0, 600, 0.6f},
      {"zero area with a picture", 4000, 3000, 0, 0, 0.01f},
      {"negative area", 4000, 3000, -5, 600, 0.01f},
      {"infinite area", 4000, 3000, inf, inf, 1.0f},
  };
  for (const FitCase& c : cases) {
    auto owner = picture_app(c.width, c.height);
    ViewerApp& app = *owner;
    // The starting zoom of 3 is no case's expected value, so a fit that did nothing would fail.
    set_view(app, Vec2{0, 0}, 3.0f, true);
    app.apply_fit(c.area_width, c.area_height, T0);
    EXPECT_FLOAT_EQ(app.view.zoom, c.expected) << c.name;
    EXPECT_TRUE(app.view.fit) << c.name;
    EXPECT_FALSE(app.svg_rerender_due.has_value()) << c.name << ": not an SVG";
  }
}

TEST(ApplyFit, OnlyInFitModeAndNeverTouchesPan) {
  auto owner = picture_app(4000, 3000);
  ViewerApp& app = *owner;
  set_view(app, Vec2{7, -3}, 2.0f, false);
  app.apply_fit(800, 600, T0);
  EXPECT_FLOAT_EQ(app.view.zoom, 2.0f);
  // set_view starts from actual size, which clears the pan, so the second drag does not add to the
  // first.
  set_view(app, Vec2{7, -3}, 2.0f, true);
  app.apply_fit(800, 600, T0);
  EXPECT_FLOAT_EQ(app.view.zoom, 0.2f);
  EXPECT_FLOAT_EQ(app.view.pan.x, 7.0f);
  EXPECT_FLOAT_EQ(app.view.pan.y, -3.0f);
}

struct StepCase {
  const char* name;
  float zoom;
  float factor;
  float expected;
};

TEST(ZoomStep, ClampsAndScalesPan) {
  const std::vector<StepCase> cases = {
      {"in from 1", 1.0f, ZOOM_STEP, 1.2f},
      {"in from 30 stops at 32", 30.0f, ZOOM_STEP, 32.0f},
      {"out from 0.011 stops at 0.01", 0.011f, ZOOM_STEP_OUT, 0.01f},
      {"out multiplies by 0.8333333", 1.2f, ZOOM_STEP_OUT, 1.2f * 0.8333333f},
      {"in at the maximum stays", 32.0f, ZOOM_STEP, 32.0f},
  };
  for (const StepCase& c : cases) {
    auto owner = picture_app(100, 100);
    ViewerApp& app = *owner;
    set_view(app, Vec2{10, -20}, c.zoom, true);
    app.zoom_step(c.factor, T0);
    EXPECT_FLOAT_EQ(app.view.zoom, c.expected) << c.name;
    EXPECT_FALSE(app.view.fit) << c.name;
    // The pan scales by the zoom actually reached, not by the factor asked for. From 30 the step
    // stops at 32, so a pan of 10 becomes 10 * 32 / 30, about 10.67, and not 12. At the maximum
    // the ratio is 1 and the pan stays.
    EXPECT_FLOAT_EQ(app.view.pan.x, 10.0f * (c.expected / c.zoom)) << c.name;
    EXPECT_FLOAT_EQ(app.view.pan.y, -20.0f * (c.expected / c.zoom)) << c.name;
  }
}

// The source pixel shown at a screen point, from the picture rectangle.
Vec2 source_point_at(const ViewerApp& app, Vec2 screen) {
  const ViewRect r = app.picture_rect(AREA);
  // Dividing by the zoom alone is right only while pixels_per_point is 1. The DisplayScale tests
  // use fractions of the rectangle instead.
  return Vec2{(screen.x - r.min.x) / app.view.zoom, (screen.y - r.min.y) / app.view.zoom};
}

TEST(ZoomStep, KeepsThePointAtTheAreaCentre) {
  auto owner = picture_app(2000, 1000);
  ViewerApp& app = *owner;
  set_view(app, Vec2{-130, 45}, 0.4f, false);
  const Vec2 centre{500, 350};
  // The source x at the centre is 1000 - pan / zoom = 1000 + 130 / 0.4 = 1325. After the step the
  // pan is -156 and the zoom 0.48, and 156 / 0.48 is again 325: scaling the pan with the zoom
  // holds the point.
  const Vec2 before = source_point_at(app, centre);
  app.zoom_step(ZOOM_STEP, T0);
  const Vec2 after = source_point_at(app, centre);
  EXPECT_NEAR(after.x, before.x, 1e-3);
  EXPECT_NEAR(after.y, before.y, 1e-3);
}

TEST(ZoomAt, KeepsThePointUnderThePointer) {
  struct WheelCase {
    float wheel;
    Vec2 pointer;
  };
  // The last case also covers the lower bound: 0.5 * exp(-4) is about 0.009, so the zoom stops at
  // 0.01. The anchor holds there only if the pan follows the clamped zoom.
  const std::vector<WheelCase> cases = {
      {40, {700, 200}}, {-120, {150, 600}}, {400, {500, 350}}, {-2000, {880, 60}}};
  for (const WheelCase& c : cases) {
    auto owner = picture_app(2000, 1000);
    ViewerApp& app = *owner;
    set_view(app, Vec2{-60, 25}, 0.5f, true);
    const Vec2 before = source_point_at(app, c.pointer);
    app.zoom_at(c.wheel, c.pointer, Vec2{500, 350}, T0);
    const float expected =
        std::min(std::max(0.5f * std::exp(0.002f * c.wheel), MIN_ZOOM), MAX_ZOOM);
    EXPECT_FLOAT_EQ(app.view.zoom, expected) << c.wheel;
    EXPECT_FALSE(app.view.fit);
    const Vec2 after = source_point_at(app, c.pointer);
    // A rounding error on the screen grows by 1 / zoom when turned into source pixels, so the
    // tolerance grows with it: at 0.01 it is 0.2 source pixels, still 0.002 points.
    EXPECT_NEAR(after.x, before.x, 2e-3 * std::max(1.0f, 1.0f / app.view.zoom)) << c.wheel;
    EXPECT_NEAR(after.y, before.y, 2e-3 * std::max(1.0f, 1.0f / app.view.zoom)) << c.wheel;
  }
}

TEST(ZoomAt, OneNotchAndItsBoundsAndTheCentreWithoutPointer) {
  auto owner = picture_app(100, 100);
  ViewerApp& app = *owner;
  set_view(app, Vec2{0, 0}, 1.0f, true);
  app.zoom_at(40, std::nullopt, Vec2{500, 350}, T0);
  // One notch of 40 multiplies the zoom by exp(0.002 * 40) = exp(0.08), about 1.0833.
  EXPECT_NEAR(app.view.zoom, 1.0833f, 1e-4);
  EXPECT_FLOAT_EQ(app.view.pan.x, 0.0f) << "anchored at the centre, a centred picture stays";

  // exp(2000000) overflows to infinity and exp(-2000000) becomes 0. The zoom must land on its
  // bounds, and the pan must stay finite even with a pointer away from the centre.
  app.zoom_at(1e9f, std::nullopt, Vec2{500, 350}, T0);
  EXPECT_FLOAT_EQ(app.view.zoom, MAX_ZOOM);
  app.zoom_at(-1e9f, Vec2{0, 0}, Vec2{500, 350}, T0);
  EXPECT_FLOAT_EQ(app.view.zoom, MIN_ZOOM);
  EXPECT_TRUE(std::isfinite(app.view.pan.x));
  app.zoom_at(std::numeric_limits<float>::quiet_NaN(), Vec2{0, 0}, Vec2{500, 350}, T0);
  EXPECT_FLOAT_EQ(app.view.zoom, MIN_ZOOM) << "a NaN wheel changes nothing";
}

TEST(PanBy, DragInFitModeKeepsFitAndTheOffsetThroughARefit) {
  auto owner = picture_app(4000, 3000);
  ViewerApp& app = *owner;
  app.apply_fit(800, 600, T0);
  app.pan_by(Vec2{30, -12});
  app.pan_by(Vec2{-5, 2});
  EXPECT_TRUE(app.view.fit);
  // A refit changes the zoom from 0.2 to 0.1 but leaves the pan at the sum of both drags, (25,
  // -10), in contrast to a zoom step, which scales it.
  app.apply_fit(400, 300, T0);  // the window got smaller
  EXPECT_FLOAT_EQ(app.view.zoom, 0.1f);
  EXPECT_FLOAT_EQ(app.view.pan.x, 25.0f);
  EXPECT_FLOAT_EQ(app.view.pan.y, -10.0f);
  app.fit_to_window();
  EXPECT_FLOAT_EQ(app.view.pan.x, 0.0f);
  EXPECT_FLOAT_EQ(app.view.pan.y, 0.0f);
}

TEST(PictureRect, CentredPlusPanAtTheZoom) {
  auto owner = picture_app(4000, 3000);
  ViewerApp& app = *owner;
  set_view(app, Vec2{10, -20}, 0.1f, false);
  const ViewRect r = app.picture_rect(AREA);
  // At zoom 0.1 the picture is 400 x 300, so its edges lie 200 and 150 from the centre (510, 330):
  // 310 to 710 across and 180 to 480 down.
  EXPECT_FLOAT_EQ(r.min.x, 500 + 10 - 200);
  EXPECT_FLOAT_EQ(r.max.x, 500 + 10 + 200);
  EXPECT_FLOAT_EQ(r.min.y, 350 - 20 - 150);
  EXPECT_FLOAT_EQ(r.max.y, 350 - 20 + 150);
}

TEST(ViewCommands, ActualSizeAndReset) {
  auto owner = picture_app(100, 100);
  ViewerApp& app = *owner;
  set_view(app, Vec2{3, 4}, 5.0f, true);
  app.show_actual_size();
  EXPECT_FLOAT_EQ(app.view.zoom, 1.0f);
  EXPECT_FALSE(app.view.fit);
  EXPECT_FLOAT_EQ(app.view.pan.x, 0.0f);
  set_view(app, Vec2{3, 4}, 5.0f, false);
  app.reset_view_for_new_picture();
  EXPECT_TRUE(app.view.fit);
  EXPECT_FLOAT_EQ(app.view.pan.y, 0.0f);
  EXPECT_FLOAT_EQ(app.view.zoom, 5.0f) << "the zoom waits for the next fit";
}

TEST(SvgRerender, WhichChangesScheduleIt) {
  struct Case {
    const char* name;
    const char* file;
    // A plain function pointer takes lambdas without captures, so the changes use the constants T0
    // and BEFORE rather than locals.
    void (*change)(ViewerApp&);
    bool scheduled;
  };
  const std::vector<Case> cases = {
      {"zoom step on an SVG", "d.svg", [](ViewerApp& a) { a.zoom_step(ZOOM_STEP, T0); }, true},
      {"upper-case extension", "D.SvG", [](ViewerApp& a) { a.zoom_step(ZOOM_STEP, T0); }, true},
      {"wheel on an SVG", "d.svg",
       [](ViewerApp& a) {
         a.zoom_at(40, std::nullopt, Vec2{0, 0}, T0);
       },
       true},
      {"fit that moves the zoom", "d.svg", [](ViewerApp& a) { a.apply_fit(50, 50, T0); }, true},
      {"fit within the epsilon", "d.svg",
       [](ViewerApp& a) {
         // The fit gives 50 / 100 = 0.5, only 0.00005 away from this zoom, too little to schedule
         // anything. This second set-up also runs at BEFORE and so sets the same deadline as the
         // loop's own; any difference seen afterwards would come from the fit.
         set_view(a, Vec2{0, 0}, 0.50005f, true, BEFORE);
         a.apply_fit(50, 50, T0);
       },
       false},
      {"actual size on an SVG", "d.svg", [](ViewerApp& a) { a.show_actual_size(); }, false},
      {"fit to window on an SVG", "d.svg", [](ViewerApp& a) { a.fit_to_window(); }, false},
      {"zoom step on a PNG", "d.png", [](ViewerApp& a) { a.zoom_step(ZOOM_STEP, T0); }, false},
      {"svgz is not svg", "d.svgz", [](ViewerApp& a) { a.zoom_step(ZOOM_STEP, T0); }, false},
  };
  for (const Case& c : cases) {
    auto owner = picture_app(100, 100, c.file);
    ViewerApp& app = *owner;
    // Set up earlier, so that the set-up's own re-render of an SVG is due before any the change
    // asks for: a change that schedules one moves the deadline.
    set_view(app, Vec2{0, 0}, 2.0f, true, BEFORE);
    const std::optional<Clock::time_point> before = app.svg_rerender_due;
    c.change(app);
    // Having a deadline proves nothing here, since the set-up's zoom step already gave an SVG one.
    // The comparison is with the value before the change; for the other file types both are empty.
    ASSERT_EQ(app.svg_rerender_due != before, c.scheduled) << c.name;
    if (c.scheduled) {
      ASSERT_TRUE(app.svg_rerender_due.has_value()) << c.name;
      EXPECT_EQ(*app.svg_rerender_due, T0 + SVG_RERENDER_DELAY) << c.name;
    }
  }
}

TEST(SvgRerender, ARunOfChangesMovesTheDeadline) {
  auto owner = picture_app(100, 100, "d.svg");
  ViewerApp& app = *owner;
  app.zoom_step(ZOOM_STEP, T0);
  // A later change replaces the deadline with its own time plus the delay, so a run of steps leads
  // to one re-render after the last of them.
  app.zoom_step(ZOOM_STEP, T0 + std::chrono::milliseconds(50));
  EXPECT_EQ(*app.svg_rerender_due, T0 + std::chrono::milliseconds(50) + SVG_RERENDER_DELAY);
  app.current_index = 5;  // outside the list: nothing is an SVG
  app.zoom_step(ZOOM_STEP, T0 + std::chrono::milliseconds(100));
  EXPECT_EQ(*app.svg_rerender_due, T0 + std::chrono::milliseconds(50) + SVG_RERENDER_DELAY)
      << "the deadline stays where the last SVG change put it";
}

TEST(ZoomBounds, DegenerateInputsNeverLeaveTheRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // These areas produce zero, negative, infinite and NaN ratios, and the last one pairs a tiny
  // width with a huge height. A zoom of NaN would fail as well, because EXPECT_GE and EXPECT_LE
  // are false for NaN.
  const std::vector<std::pair<float, float>> areas = {{0, 0},     {-1, -1},   {inf, 0},
                                                      {nan, 600}, {nan, nan}, {1e-30f, 1e30f}};
  const std::vector<SourceSize> sizes = {{0, 0}, {1, 0}, {0, 1}, {UINT64_MAX, UINT64_MAX}, {1, 1}};
  for (const auto& size : sizes) {
    for (const auto& [w, h] : areas) {
      ViewerApp app(nullptr);
      app.source_size = size;
      app.apply_fit(w, h, T0);
      EXPECT_GE(app.view.zoom, MIN_ZOOM);
      EXPECT_LE(app.view.zoom, MAX_ZOOM);
      for (int i = 0; i < 40; ++i) app.zoom_step(ZOOM_STEP, T0);
      // Forty steps multiply by about 1470, which from 0.01 reaches only about 14.7. The infinite
      // wheel drives the zoom to the upper bound from any start, as the large negative one does
      // for the lower bound below.
      app.zoom_at(inf, std::nullopt, Vec2{0, 0}, T0);
      EXPECT_LE(app.view.zoom, MAX_ZOOM);
      for (int i = 0; i < 40; ++i) app.zoom_step(ZOOM_STEP_OUT, T0);
      app.zoom_at(-1e6f, std::nullopt, Vec2{0, 0}, T0);
      EXPECT_GE(app.view.zoom, MIN_ZOOM);
    }
  }
}

}  // namespace
}  // namespace orvane::app

namespace orvane::app {
namespace {

struct ScaledCase {
  const char* name;
  float pixels_per_point;
  uint64_t width, height;
  bool actual_size;      // "原始尺寸" instead of the fit
  float zoom;            // device pixels per source pixel
  float drawn_points_w;  // picture_rect's width in points
};

// The zoom counts device pixels: on a display scaled to 150 % or 200 % a 1000 x 1000 picture at
// 100 % covers 1000 x 1000 device pixels, the fit fills the same points as at 100 % and never goes
// past one device pixel per picture pixel; at scale 1 nothing changes.
TEST(DisplayScale, HundredPercentIsOneDevicePixelAndTheFitKeepsItsPoints) {
  // The fit is the smaller ratio in points times the scale, capped at 1. At scale 2, 4000 x 3000
  // has the ratio 0.2 and gets 0.4; at 1.5, 1000 x 1000 has 0.6 and gets 0.9, drawn 1000 * 0.9 /
  // 1.5 = 600 points wide. The 100 x 50 picture meets the cap and covers 50 points.
  const std::vector<ScaledCase> cases = {
      {"scale 1, fit", 1.0f, 4000, 3000, false, 0.2f, 800.0f},
      {"scale 1, actual size", 1.0f, 1000, 1000, true, 1.0f, 1000.0f},
      {"scale 2, fit fills the area", 2.0f, 4000, 3000, false, 0.4f, 800.0f},
      {"scale 2, small picture fitted at 100 %", 2.0f, 100, 50, false, 1.0f, 50.0f},
      {"scale 2, actual size", 2.0f, 1000, 1000, true, 1.0f, 500.0f},
      {"scale 1.5, fit", 1.5f, 1000, 1000, false, 0.9f, 600.0f},
      {"scale 1.5, actual size", 1.5f, 1000, 1000, true, 1.0f, 1000.0f / 1.5f},
  };
  for (const ScaledCase& c : cases) {
    auto owner = picture_app(c.width, c.height);
    ViewerApp& app = *owner;
    // The scale has to be set before the fit, which uses it to work out the zoom.
    app.pixels_per_point = c.pixels_per_point;
    if (c.actual_size) {
      app.show_actual_size();
    } else {
      app.apply_fit(AREA.max.x - AREA.min.x, AREA.max.y - AREA.min.y, T0);
    }
    EXPECT_FLOAT_EQ(app.view.zoom, c.zoom) << c.name;
    const ViewRect rect = app.picture_rect(AREA);
    EXPECT_FLOAT_EQ(rect.max.x - rect.min.x, c.drawn_points_w) << c.name;
    EXPECT_FLOAT_EQ((rect.max.x - rect.min.x) * c.pixels_per_point,
                    static_cast<float>(c.width) * c.zoom)
        << c.name << ": device pixels drawn";
    EXPECT_FLOAT_EQ((rect.min.x + rect.max.x) / 2, 500.0f) << c.name << ": centred";
  }
}

// Wheel and drag act in points at any scale: the picture point under the pointer stays under it,
// and a drag moves the picture by the pointer's movement in points.
TEST(DisplayScale, WheelAndDragKeepTheirGeometryInPoints) {
  auto owner = picture_app(1000, 1000);
  ViewerApp& app = *owner;
  app.pixels_per_point = 2.0f;
  app.show_actual_size();
  const Vec2 pointer{700, 200};
  const ViewRect before = app.picture_rect(AREA);
  // The pointer's place is kept as a fraction of the rectangle, which needs no conversion between
  // points and pixels. At scale 2 the picture covers 500 x 500 points, from (250, 100) to (750,
  // 600), so u = 450 / 500 = 0.9 and v = 100 / 500 = 0.2.
  const float u = (pointer.x - before.min.x) / (before.max.x - before.min.x);
  const float v = (pointer.y - before.min.y) / (before.max.y - before.min.y);
  app.zoom_at(120.0f, pointer, Vec2{500, 350}, T0);
  const ViewRect after = app.picture_rect(AREA);
  EXPECT_NEAR(after.min.x + u * (after.max.x - after.min.x), pointer.x, 0.01f);
  EXPECT_NEAR(after.min.y + v * (after.max.y - after.min.y), pointer.y, 0.01f);
  // The wheel factor does not depend on the scale: 0.002 * 120 = 0.24, starting from a zoom of 1.
  EXPECT_NEAR(app.view.zoom, std::exp(0.24f), 1e-5f);
  app.pan_by(Vec2{10, -4});
  const ViewRect dragged = app.picture_rect(AREA);
  // A drag of 10 points moves the rectangle by 10 points, which is 20 device pixels here; the pan
  // is not divided by the scale.
  EXPECT_FLOAT_EQ(dragged.min.x - after.min.x, 10.0f);
  EXPECT_FLOAT_EQ(dragged.min.y - after.min.y, -4.0f);
}

}  // namespace
}  // namespace orvane::app
