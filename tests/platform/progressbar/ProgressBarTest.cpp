// The thin progress bar: which positions it takes, how many pixels a position fills, its text,
// what it paints (on a form painted into memory), and that a change repaints only the columns
// that changed, without the parent erasing beneath it.
#include <gtest/gtest.h>

#include "platform/progressbar/ProgressBar.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Window.h"
#include "platform/vcl/Forms.h"
#include "tests/tools/RecordingBackend.h"

#include <cairo.h>

#include <memory>
#include <vector>

using progressbar::TALProgressBar;

namespace {

using vesktest::RecordingBackend;

class ProgressBarTest : public ::testing::Test {
protected:
  void SetUp() override {
    ui::SetBackend(&Backend);
    Form = std::make_unique<vcl::TForm>(nullptr);
    Form->SetBounds(0, 0, 200, 40);
    Form->HandleNeeded();
    Bar = new TALProgressBar(Form.get());
    Bar->SetParent(Form.get());
    Bar->SetBounds(10, 20, 100, 5);
    Bar->SetMax(100);
    Bar->SetBackgroundColor(vcl::clBlack);
    Bar->SetBarColor1(0x00965B3E);
    Bar->SetShowBorder(false);
    Bar->SetShowPosText(false);
    Backend.invalidated.clear();
  }
  void TearDown() override {
    Form.reset();
    ui::SetBackend(nullptr);
  }

  // The form painted into memory, as 0x00BBGGRR pixels.
  std::vector<uint32_t> Paint() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 40);
    cairo_t* cr = cairo_create(s);
    ui::PaintWindow(Form->Handle(), cr, ui::RECT{0, 0, 200, 40});
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::vector<uint32_t> pixels(200 * 40);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 200; ++x) {
        const uint32_t c =
            reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * stride)[x];
        pixels[y * 200 + x] = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
      }
    cairo_surface_destroy(s);
    return pixels;
  }

  RecordingBackend Backend;
  std::unique_ptr<vcl::TForm> Form;
  TALProgressBar* Bar = nullptr;
};

} // namespace

TEST_F(ProgressBarTest, TakesOnlyNewPositionsWithinZeroToMax) {
  struct Step {
    int set;
    int position;
  };
  const Step steps[] = {{40, 40}, {40, 40}, {-1, 40}, {101, 40}, {100, 100}, {0, 0}};
  for (const Step& s : steps) {
    Bar->SetPosition(s.set);
    EXPECT_EQ(Bar->Position(), s.position) << s.set;
  }
  // A smaller maximum cuts the position back; the maximum is at least 1.
  Bar->SetPosition(80);
  Bar->SetMax(50);
  EXPECT_EQ(Bar->Position(), 50);
  Bar->SetMax(0);
  EXPECT_EQ(Bar->Max(), 1);
  EXPECT_EQ(Bar->Position(), 1);
}

TEST_F(ProgressBarTest, FillsPixelsByPositionWithinItsBorder) {
  struct Case {
    int width, max, position;
    bool border;
    int filled;
  };
  const Case cases[] = {
      {327, 327, 164, false, 164}, {327, 327, 327, false, 327}, {327, 327, 0, false, 0},
      {327, 327, 327, true, 325},  {200, 100, 50, false, 100},  {200, 100, 33, false, 66},
      {2, 10, 10, true, 0},
  };
  for (const Case& c : cases) {
    Bar->SetBounds(0, 0, c.width, 5);
    Bar->SetMax(c.max);
    Bar->SetPosition(c.position);
    Bar->SetShowBorder(c.border);
    EXPECT_EQ(Bar->FilledWidth(Bar->Position()), c.filled)
        << c.width << " " << c.max << " " << c.position << " " << c.border;
  }
}

TEST_F(ProgressBarTest, TextIsThePositionOrItsPercentageWhenShown) {
  Bar->SetMax(327);
  Bar->SetPosition(164);
  EXPECT_EQ(Bar->PosText(), "");
  Bar->SetShowPosText(true);
  Bar->SetShowPercent(false);
  EXPECT_EQ(Bar->PosText(), "164");
  Bar->SetShowPercent(true);
  EXPECT_EQ(Bar->PosText(), "50%");
}

TEST_F(ProgressBarTest, PaintsTheBarColourThenTheBackgroundAndTheBorderAround) {
  Bar->SetPosition(30);
  std::vector<uint32_t> p = Paint();
  for (int x = 10; x < 110; ++x)
    for (int y = 20; y < 25; ++y)
      ASSERT_EQ(p[y * 200 + x], x < 40 ? 0x00965B3Eu : 0u) << x << "," << y;
  // Nothing outside the bar.
  EXPECT_EQ(p[19 * 200 + 50], p[0]);
  EXPECT_EQ(p[25 * 200 + 50], p[0]);

  Bar->SetShowBorder(true);
  Bar->SetBorderColor(vcl::clWhite);
  p = Paint();
  for (int x = 10; x < 110; ++x) {
    EXPECT_EQ(p[20 * 200 + x], 0xFFFFFFu) << x;
    EXPECT_EQ(p[24 * 200 + x], 0xFFFFFFu) << x;
  }
  EXPECT_EQ(p[22 * 200 + 10], 0xFFFFFFu);
  EXPECT_EQ(p[22 * 200 + 109], 0xFFFFFFu);
  // 30 of 100 over the 98 inner pixels: 29 filled from x 11.
  EXPECT_EQ(p[22 * 200 + 11 + 28], 0x00965B3Eu);
  EXPECT_EQ(p[22 * 200 + 11 + 29], 0u);
}

TEST_F(ProgressBarTest, AChangeRepaintsOnlyTheColumnsThatChangedWithoutErasing) {
  Bar->SetPosition(30);
  ASSERT_EQ(Backend.invalidated.size(), 1u);
  EXPECT_EQ(Backend.invalidated[0].left, 10);
  EXPECT_EQ(Backend.invalidated[0].right, 40);
  EXPECT_EQ(Backend.invalidated[0].top, 20);
  EXPECT_EQ(Backend.invalidated[0].bottom, 25);
  Bar->SetPosition(20); // backwards: the columns given back to the background
  ASSERT_EQ(Backend.invalidated.size(), 2u);
  EXPECT_EQ(Backend.invalidated[1].left, 30);
  EXPECT_EQ(Backend.invalidated[1].right, 40);
  // Ignored positions repaint nothing.
  Bar->SetPosition(20);
  Bar->SetPosition(500);
  EXPECT_EQ(Backend.invalidated.size(), 2u);
  // The bar covers itself: the parent need not erase beneath it.
  EXPECT_TRUE(Bar->ControlStyle & vcl::csOpaque);
}
