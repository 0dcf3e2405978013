// The image button: cutting strips into frames, its size, which frame it paints in which state,
// the caption's place, and the frames a player sees on the X server under real pointer input.
#include "launcher/PngButton.h"
#include "launcher/FormShaper.h"
#include "platform/ui/CairoDC.h"
#include "platform/ui/Gtk.h"
#include "platform/ui/Window.h"
#include "platform/vcl/Forms.h"
#include "tests/launcher/shaper/XProbe.h"
#include "tests/platform/png/PngFixture.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <map>

using png::TPngImage;

namespace {

// Four solid frames: normal, over, down, disabled.
constexpr vcl::TColor kNormal = 0x203040, kOver = 0x40C0F0, kDown = 0x102080, kDisabled = 0x7090A0;
constexpr vcl::TColor kFrames[4] = {kNormal, kOver, kDown, kDisabled};
constexpr vcl::TColor kBackground = 0xFFFFFF;

// A strip of four FrameWidth x Height frames of one colour each; with Extra columns of white
// at the right edge.
std::unique_ptr<TPngImage> Strip(int FrameWidth, int Height, int Extra = 0,
                                 const std::array<vcl::TColor, 4>& Colours = {kNormal, kOver, kDown,
                                                                              kDisabled}) {
  const int w = FrameWidth * 4 + Extra;
  std::vector<uint32_t> pixels;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < w; ++x)
      pixels.push_back(uint32_t(x / FrameWidth < 4 ? Colours[x / FrameWidth] : kBackground));
  auto image = std::make_unique<TPngImage>();
  const std::string file = pngtest::EncodeRgb(w, Height, pixels);
  image->LoadFromMemory(file.data(), file.size());
  return image;
}

// The button with its state reachable, as the mouse and enabling would set it.
struct Probe : TMyPNGButton {
  using TMyPNGButton::TMyPNGButton;
  void Set(uint8_t State, bool Over) {
    FButtonState = State;
    FMouseOver = Over;
  }
};

// What one paint of the control draws over a white surface of its size.
struct Painting {
  explicit Painting(vcl::TControl& Control)
      : Width(Control.Width()), Height(Control.Height()),
        Surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height)) {
    cairo_t* cr = cairo_create(Surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    ui::HDC dc = ui::CreateCairoDC(cr);
    Control.Perform(ui::WM_PAINT, reinterpret_cast<ui::WPARAM>(dc), 0);
    ui::DeleteCairoDC(dc);
    cairo_destroy(cr);
    cairo_surface_flush(Surface);
  }
  ~Painting() { cairo_surface_destroy(Surface); }
  vcl::TColor At(int X, int Y) const {
    const auto* row = reinterpret_cast<const uint32_t*>(
        cairo_image_surface_get_data(Surface) + Y * cairo_image_surface_get_stride(Surface));
    const uint32_t p = row[X];
    return vcl::TColor((p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16);
  }
  // The colour that covers the whole surface, or -1 when it is not all one colour.
  vcl::TColor Uniform() const {
    const vcl::TColor first = At(0, 0);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        if (At(x, y) != first) return -1;
    return first;
  }
  int Width, Height;
  cairo_surface_t* Surface;
};

struct PngButtonTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(ui::InitGtk());
    vcl::Application->Initialize();
  }
};

} // namespace

TEST_F(PngButtonTest, StartsAsAFrameless23PixelSquare) {
  Probe button(nullptr);
  EXPECT_EQ(button.Width(), 23);
  EXPECT_EQ(button.Height(), 23);
  EXPECT_EQ(button.ButtonLayout(), png::pbsImageLeft);
  EXPECT_EQ(button.ButtonStyle(), png::pbsNoFrame);
  EXPECT_EQ(button.ButtonState(), png::pbsUp);
  EXPECT_FALSE(button.MouseOver());
  // Without a strip nothing is drawn, in any state.
  for (auto [state, over] :
       {std::pair{png::pbsUp, false}, {png::pbsPressed, true}, {png::pbsDisabled, false}}) {
    button.Set(state, over);
    EXPECT_EQ(Painting(button).Uniform(), kBackground);
  }
}

TEST_F(PngButtonTest, BuiltInStripsSizeTheButtonToOneFrame) {
  const struct {
    const char* Name;
    int Width, Height;
  } strips[] = {{"START", 99, 46},
                {"CHECK", 99, 19},
                {"CANCEL", 99, 19},
                {"MINIMIZE", 14, 14},
                {"CLOSE", 14, 14}};
  // As the main window does: one image loaded with each strip in turn, freed afterwards.
  auto loader = std::make_unique<TPngImage>();
  std::vector<std::unique_ptr<Probe>> buttons;
  for (const auto& s : strips) {
    SCOPED_TRACE(s.Name);
    loader->LoadFromResourceName(s.Name);
    buttons.push_back(std::make_unique<Probe>(nullptr));
    buttons.back()->SetImage(loader.get());
    EXPECT_EQ(buttons.back()->Width(), s.Width);
    EXPECT_EQ(buttons.back()->Height(), s.Height);
    EXPECT_EQ(buttons.back()->Image()->Width(), s.Width * 4);
  }
  // Each button kept its own copy: it still paints its own strip's normal frame.
  TPngImage start;
  start.LoadFromResourceName("START");
  loader.reset();
  Painting painted(*buttons[0]);
  for (int y = 0; y < 46; y += 5)
    for (int x = 0; x < 99; x += 7)
      ASSERT_EQ(painted.At(x, y), start.Pixel(x, y)) << x << "," << y;
}

TEST(SliceImage, CutsFramesRowByRowAndDropsTheRest) {
  // 398 wide: four frames of 99, the last two columns in none of them.
  auto strip = Strip(99, 3, 2);
  std::unique_ptr<vcl::TObjectList> list;
  SliceImage(*strip, 4, 1, list);
  ASSERT_EQ(list->Count(), 4);
  for (int i = 0; i < 4; ++i) {
    const auto* frame = static_cast<TPngImage*>(list->Items(i));
    EXPECT_EQ(frame->Width(), 99);
    EXPECT_EQ(frame->Height(), 3);
    EXPECT_EQ(frame->Header().ColorType, png::COLOR_RGB);
    EXPECT_FALSE(frame->HasAlpha());
    EXPECT_EQ(frame->Pixel(0, 0), kFrames[i]);
    EXPECT_EQ(frame->Pixel(98, 2), kFrames[i]) << "frame " << i << " takes no white column";
  }

  // Two by two, from a source whose every pixel differs: frame order and offsets.
  std::vector<uint32_t> pixels;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      pixels.push_back(uint32_t(x | y << 8 | 0x80 << 16));
  TPngImage grid;
  const std::string file = pngtest::EncodeRgb(7, 5, pixels);
  grid.LoadFromMemory(file.data(), file.size());
  SliceImage(grid, 2, 2, list);
  ASSERT_EQ(list->Count(), 4);
  const int origins[4][2] = {{0, 0}, {3, 0}, {0, 2}, {3, 2}};
  for (int i = 0; i < 4; ++i) {
    const auto* frame = static_cast<TPngImage*>(list->Items(i));
    ASSERT_EQ(frame->Width(), 3);
    ASSERT_EQ(frame->Height(), 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(frame->Pixel(x, y), grid.Pixel(origins[i][0] + x, origins[i][1] + y))
            << "frame " << i << " at " << x << "," << y;
  }
  EXPECT_THROW(SliceImage(grid, 0, 1, list), vcl::Exception);
  EXPECT_EQ(list->Count(), 4) << "the earlier list is left alone";
}

// Alpha goes with its own quarter of the strip; other transparency is not carried over.
TEST(SliceImage, AlphaChannelButNoTransparencyChunk) {
  std::vector<uint32_t> colours;
  std::vector<uint8_t> alpha;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) {
      colours.push_back(0x112233);
      alpha.push_back(uint8_t(x * 30 + y));
    }
  TPngImage rgba;
  std::string file = pngtest::EncodeRgb(8, 2, colours, alpha);
  rgba.LoadFromMemory(file.data(), file.size());
  std::unique_ptr<vcl::TObjectList> list;
  SliceImage(rgba, 4, 1, list);
  for (int i = 0; i < 4; ++i) {
    const auto* frame = static_cast<TPngImage*>(list->Items(i));
    ASSERT_TRUE(frame->HasAlpha());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        EXPECT_EQ(frame->AlphaScanline(y)[x], (i * 2 + x) * 30 + y) << i << ":" << x << "," << y;
  }

  // A palette strip whose second entry is half transparent: the frames are opaque RGB.
  pngtest::PngPicture palette{
      8, 1, 3, 8, false, {0, 0, 1, 1, 0, 0, 1, 1}, {1, 2, 3, 4, 5, 6}, {255, 128}};
  TPngImage indexed;
  file = pngtest::EncodePng(palette);
  indexed.LoadFromMemory(file.data(), file.size());
  SliceImage(indexed, 4, 1, list);
  const auto* second = static_cast<TPngImage*>(list->Items(1));
  EXPECT_FALSE(second->HasAlpha());
  EXPECT_EQ(second->Header().ColorType, png::COLOR_RGB);
  EXPECT_EQ(second->Pixel(0, 0), 0x060504);
}

TEST(ColorToRGBBytes, GivesBlueGreenRedOfTheResolvedColour) {
  const struct {
    vcl::TColor Colour;
    ui::COLORREF Rgb;
  } cases[] = {{vcl::clRed, 0x0000FF},
               {0x123456, 0x123456},
               {vcl::clBtnShadow, vcl::ColorToRGB(vcl::clBtnShadow)},
               {vcl::clGrayText, vcl::ColorToRGB(vcl::clGrayText)}};
  for (const auto& c : cases) {
    uint8_t bytes[3] = {1, 1, 1};
    ColorToRGBBytes(c.Colour, bytes);
    EXPECT_EQ(bytes[0], c.Rgb >> 16 & 0xFF) << std::hex << c.Colour;
    EXPECT_EQ(bytes[1], c.Rgb >> 8 & 0xFF) << std::hex << c.Colour;
    EXPECT_EQ(bytes[2], c.Rgb & 0xFF) << std::hex << c.Colour;
  }
  // A system colour is its value, not the index in its low byte.
  uint8_t shadow[3];
  ColorToRGBBytes(vcl::clBtnShadow, shadow);
  EXPECT_FALSE(shadow[0] == 0 && shadow[1] == 0 && shadow[2] == 0x10);
}

// The frame painted for each state and pointer, at the button's own origin (a pressed frame
// is never offset); empty frames fall through to the next rule.
TEST_F(PngButtonTest, FrameByStateAndPointer) {
  auto strip = Strip(6, 4);
  const TPngImage empty;
  const struct {
    const char* Name;
    uint8_t State;
    bool Over, Enabled;
    bool EmptyDisabled;
    vcl::TColor Shown;
  } cases[] = {
      {"up", png::pbsUp, false, true, false, kNormal},
      {"up, pointer over", png::pbsUp, true, true, false, kOver},
      {"pressed, pointer over", png::pbsPressed, true, true, false, kDown},
      {"pressed, pointer moved off", png::pbsPressed, false, true, false, kNormal},
      {"disabled", png::pbsDisabled, false, false, false, kDisabled},
      {"disabled, pointer over", png::pbsDisabled, true, false, false, kDisabled},
      {"disabled without a disabled image", png::pbsDisabled, false, false, true, kNormal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Probe button(nullptr);
    button.SetImage(strip.get());
    if (c.EmptyDisabled) button.SetImageDisabled(&empty);
    button.SetEnabled(c.Enabled);
    button.Set(c.State, c.Over);
    EXPECT_EQ(Painting(button).Uniform(), c.Shown);
  }
}

// A strip narrower than four frames cuts into empty frames: nothing is drawn, and the button
// keeps its size rather than shrinking to nothing under the pointer.
TEST_F(PngButtonTest, NarrowStripKeepsTheSizeAndDrawsNothing) {
  Probe button(nullptr);
  auto three = std::make_unique<TPngImage>();
  const std::string file = pngtest::EncodeRgb(3, 2, {1, 2, 3, 4, 5, 6});
  three->LoadFromMemory(file.data(), file.size());
  button.SetImage(three.get());
  EXPECT_EQ(button.Width(), 23);
  EXPECT_EQ(button.Height(), 23);
  EXPECT_EQ(button.Image()->Width(), 3);
  for (auto [state, over] : {std::pair{png::pbsUp, false}, {png::pbsPressed, true}}) {
    button.Set(state, over);
    EXPECT_EQ(Painting(button).Uniform(), kBackground);
  }
}

TEST_F(PngButtonTest, DisabledImageUntilTheNextStrip) {
  Probe button(nullptr);
  auto strip = Strip(5, 5);
  button.SetImage(strip.get());
  button.SetEnabled(false);
  EXPECT_EQ(Painting(button).Uniform(), kDisabled);
  TPngImage green;
  const std::string file = pngtest::EncodeRgb(1, 1, {0x00AA00});
  green.LoadFromMemory(file.data(), file.size());
  button.SetImageDisabled(&green);
  button.SetBounds(0, 0, 1, 1);
  EXPECT_EQ(Painting(button).Uniform(), 0x00AA00);
  button.SetImage(strip.get());
  EXPECT_EQ(button.Width(), 5);
  EXPECT_EQ(Painting(button).Uniform(), kDisabled) << "frame 3 of the new strip";
  // Enabling puts the state back to up and shows the normal frame; disabling a pressed button
  // makes it disabled.
  button.SetEnabled(true);
  EXPECT_EQ(button.ButtonState(), png::pbsUp);
  EXPECT_EQ(Painting(button).Uniform(), kNormal);
  button.Set(png::pbsPressed, true);
  button.SetEnabled(false);
  EXPECT_EQ(button.ButtonState(), png::pbsDisabled);
}

namespace {

// The bounding box of the pixels that are neither white nor the frame's colour.
struct Ink {
  int Left = 1 << 20, Top = 1 << 20, Right = -1, Bottom = -1;
  int Darkest = 255;
};
Ink FindInk(const Painting& P, vcl::TColor Frame) {
  Ink ink;
  for (int y = 0; y < P.Height; ++y)
    for (int x = 0; x < P.Width; ++x) {
      const vcl::TColor c = P.At(x, y);
      if (c == kBackground || c == Frame) continue;
      ink.Left = std::min(ink.Left, x);
      ink.Top = std::min(ink.Top, y);
      ink.Right = std::max(ink.Right, x + 1);
      ink.Bottom = std::max(ink.Bottom, y + 1);
      ink.Darkest = std::min(ink.Darkest, int(c & 0xFF));
    }
  return ink;
}

} // namespace

// With a caption and the image on the left: the pair is centred without the 5-pixel gap, the
// image's y centres the frame plus 4 pixels, the caption is centred on its own height, and a
// disabled caption is grey.
TEST_F(PngButtonTest, CaptionBesideTheImage) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    Probe button(nullptr);
    button.SetImage(Strip(10, 10).get());
    button.SetBounds(0, 0, 90, 31);
    button.SetCaption("Go");
    button.SetEnabled(enabled);
    vcl::TCanvas measure;
    measure.Font.Assign(button.Font());
    const vcl::TPoint text = measure.TextExtent("Go");
    ASSERT_GT(text.X, 0);
    const vcl::TColor frame = enabled ? kNormal : kDisabled;
    const int imageX = (90 - 10 - text.X) / 2, imageY = (31 - 10 - 4) / 2;
    const int textX = imageX + 10 + 5, textY = (31 - text.Y) / 2;

    Painting painted(button);
    for (int y = 0; y < 31; ++y)
      for (int x = 0; x < 90; ++x) {
        const bool inImage = x >= imageX && x < imageX + 10 && y >= imageY && y < imageY + 10;
        if (inImage) {
          ASSERT_EQ(painted.At(x, y), frame) << x << "," << y;
        } else if (painted.At(x, y) == frame) {
          ADD_FAILURE() << "frame colour at " << x << "," << y;
        }
      }
    const Ink ink = FindInk(painted, frame);
    EXPECT_GE(ink.Left, textX);
    EXPECT_LE(ink.Left, textX + 2) << "the caption starts right after the gap";
    EXPECT_LE(ink.Right, textX + text.X);
    EXPECT_GE(ink.Top, textY);
    EXPECT_LE(ink.Bottom, textY + text.Y);
    const int darkest = int(vcl::ColorToRGB(enabled ? vcl::clWindowText : vcl::clGrayText) & 0xFF);
    // Antialiased glyphs of this size cover few pixels fully: near the colour is the colour.
    EXPECT_NEAR(ink.Darkest, darkest, 8);
  }
}

// Real input on the X server: what the screen shows of the button as the pointer moves,
// presses and releases.
TEST_F(PngButtonTest, RealPointerDrivesTheFrames) {
  xprobe::Server server;
  ASSERT_TRUE(server.Connected());
  auto* form = new vcl::TForm(vcl::Application);
  form->SetBorderStyle(vcl::bsNone);
  form->SetBounds(100, 100, 200, 120);
  form->AfterConstruction();
  auto* button = new TMyPNGButton(form);
  button->SetParent(form);
  button->SetLeft(40);
  button->SetTop(30);
  button->SetImage(Strip(30, 20).get());
  int clicks = 0;
  button->OnClick = [&](vcl::TObject*) { ++clicks; };
  form->Show();
  ASSERT_TRUE(xprobe::PumpUntil([&] { return server.Viewable(form->Handle()); }));

  const int cx = 100 + 40 + 15, cy = 100 + 30 + 10; // the button's middle on the screen
  auto shows = [&](vcl::TColor colour) {
    return xprobe::PumpUntil([&]() -> bool { return server.PixelAt(cx, cy) == uint32_t(colour); },
                             2000);
  };
  int enters = 0, exits = 0;
  button->OnMouseEnter = [&](vcl::TObject*) { ++enters; };
  button->OnMouseExit = [&](vcl::TObject*) { ++exits; };
  const struct {
    const char* Step;
    std::function<void()> Act;
    vcl::TColor Shown;
    int Clicks, Enters, Exits;
  } steps[] = {
      {"pointer away", [&] { server.MoveTo(100 + 150, 100 + 100); }, kNormal, 0, 0, 0},
      {"pointer over", [&] { server.MoveTo(cx, cy); }, kOver, 0, 1, 0},
      {"press", [&] { server.LeftButton(true); }, kDown, 0, 1, 0},
      {"leave while held", [&] { server.MoveTo(100 + 150, 100 + 100); }, kNormal, 0, 1, 1},
      {"come back while held", [&] { server.MoveTo(cx + 5, cy); }, kDown, 0, 2, 1},
      {"release over the button", [&] { server.LeftButton(false); }, kOver, 1, 2, 1},
      {"leave", [&] { server.MoveTo(100 + 150, 100 + 100); }, kNormal, 1, 2, 2},
      {"press and release elsewhere",
       [&] {
         server.MoveTo(cx, cy);
         server.LeftButton(true);
         server.MoveTo(100 + 150, 100 + 100);
         server.LeftButton(false);
       },
       kNormal, 1, 3, 3},
      {"disabled", [&] { button->SetEnabled(false); }, kDisabled, 1, 3, 3},
      {"disabled, pointer over", [&] { server.MoveTo(cx, cy); }, kDisabled, 1, 3, 3},
      {"disabled, clicked",
       [&] {
         server.LeftButton(true);
         server.LeftButton(false);
       },
       kDisabled, 1, 3, 3},
      {"enabled again under the pointer", [&] { button->SetEnabled(true); }, kNormal, 1, 3, 3},
      // The pointer came in while the button was disabled: no enter event now, but a move
      // inside the enabled button shows it hovered.
      {"and moved", [&] { server.MoveTo(cx + 3, cy + 2); }, kOver, 1, 3, 3},
      {"disabled under the pointer", [&] { button->SetEnabled(false); }, kDisabled, 1, 3, 3},
      {"left while disabled", [&] { server.MoveTo(100 + 150, 100 + 100); }, kDisabled, 1, 3, 3},
      {"enabled away from the pointer", [&] { button->SetEnabled(true); }, kNormal, 1, 3, 3},
      // Disabled while held: releasing over it must not act.
      {"disabled while held, released over it",
       [&] {
         server.MoveTo(cx, cy);
         server.LeftButton(true);
         ASSERT_TRUE(xprobe::PumpUntil([&] { return button->ButtonState() == png::pbsPressed; }));
         button->SetEnabled(false);
         server.LeftButton(false);
         ASSERT_TRUE(xprobe::PumpUntil([] { return vcl::GetCaptureControl() == nullptr; }));
       },
       kDisabled, 1, 4, 3},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Step);
    s.Act();
    EXPECT_TRUE(shows(s.Shown)) << std::hex << "screen shows " << server.PixelAt(cx, cy)
                                << ", want " << s.Shown;
    EXPECT_EQ(clicks, s.Clicks);
    EXPECT_EQ(enters, s.Enters);
    EXPECT_EQ(exits, s.Exits);
  }
  vcl::Free(form);
}

// The main window's skin put together on the X server: the background shaped to its window and
// the five buttons at their places, each showing its normal frame. The screenshot is written to
// skin-window.png in the build folder for a person to look at.
TEST_F(PngButtonTest, SkinWindowOnTheXServer) {
  xprobe::Server server;
  ASSERT_TRUE(server.Connected());
  auto* form = new vcl::TForm(vcl::Application);
  form->SetBounds(20, 20, 300, 200);
  form->AfterConstruction();
  TPngImage background;
  background.LoadFromResourceName("BACKGROUND");
  vcl::TBitmap bitmap;
  background.AssignTo(bitmap);
  auto* shaper = new TFormShaper(form);
  shaper->SetTransparentColor(vcl::clLime);
  shaper->SetBkgndBitmap(&bitmap);

  const struct {
    const char* Strip;
    int Left, Top;
  } layout[] = {{"START", 436, 393},
                {"CHECK", 547, 393},
                {"CANCEL", 547, 420},
                {"MINIMIZE", 617, 3},
                {"CLOSE", 634, 3}};
  std::vector<std::unique_ptr<TPngImage>> strips;
  for (const auto& b : layout) {
    auto* button = new TMyPNGButton(form);
    button->SetParent(form);
    button->SetLeft(b.Left);
    button->SetTop(b.Top);
    strips.push_back(std::make_unique<TPngImage>());
    strips.back()->LoadFromResourceName(b.Strip);
    button->SetImage(strips.back().get());
  }
  form->Show();
  ASSERT_TRUE(xprobe::PumpUntil([&] { return server.Viewable(form->Handle()); }));

  // What the window must show: the background, with each button's first frame over it.
  std::vector<uint32_t> expected(670 * 503);
  for (int y = 0; y < 503; ++y)
    for (int x = 0; x < 670; ++x)
      expected[y * 670 + x] = uint32_t(background.Pixel(x, y));
  for (size_t i = 0; i < strips.size(); ++i) {
    const int fw = strips[i]->Width() / 4;
    for (int y = 0; y < strips[i]->Height(); ++y)
      for (int x = 0; x < fw; ++x)
        expected[(layout[i].Top + y) * 670 + layout[i].Left + x] = uint32_t(strips[i]->Pixel(x, y));
  }
  std::vector<uint32_t> shown;
  const bool same = xprobe::PumpUntil([&] {
    shown = server.Grab(20, 20, 670, 503);
    return shown == expected;
  });
  const std::string file = std::string(VESK_BINARY_DIR) + "/skin-window.png";
  const std::string png = pngtest::EncodeRgb(670, 503, shown);
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);
  if (!same) {
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < shown.size() && i < expected.size(); ++i)
      if (shown[i] != expected[i] && wrong++ == 0) first = i;
    ADD_FAILURE() << wrong << " pixels differ, the first at " << first % 670 << "," << first / 670
                  << "; see " << file;
  }
  vcl::Free(form);
}
