// The window shaper on real forms: what the window's previous procedure receives while the form
// is shaped and not, as message-sequence tables; the shape, border and size that a bitmap gives
// and that emptying or destroying the shaper gives back; and the built-in background as the X
// server shows it.
#include "launcher/FormShaper.h"
#include "platform/png/PngImage.h"
#include "platform/ui/CairoDC.h"
#include "platform/ui/Gtk.h"
#include "platform/ui/Region.h"
#include "platform/ui/Window.h"
#include "tests/launcher/shaper/XProbe.h"
#include "tests/platform/ui/Recorder.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace ui;
using uitest::Entry;
using uitest::Log;
using uitest::Posted;
using uitest::Sent;

namespace {

constexpr vcl::TColor kLime = vcl::clLime;
constexpr vcl::TColor kSlate = 0x302820;
constexpr vcl::TColor kRed = vcl::clRed;
constexpr UINT kThrowMessage = WM_USER + 77;

// The form's own procedure, and what the procedure in front of it saw.
WNDPROC gFormProc = nullptr;
HWND gCaptureAtPress = reinterpret_cast<HWND>(-1);

// Installed on the form's window before the shaper: the procedure the shaper hands on to.
LRESULT Previous(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  uitest::Record("previous", hwnd, message, wParam, lParam);
  if (message == WM_LBUTTONDOWN) gCaptureAtPress = GetCapture();
  if (message == kThrowMessage) throw vcl::Exception("broken handler");
  return CallWindowProc(gFormProc, hwnd, message, wParam, lParam);
}

// A 24-bit bitmap from rows of letters: '.' lime, '#' slate, 'r' red.
std::unique_ptr<vcl::TBitmap> Picture(const std::vector<std::string>& Rows) {
  static const std::map<char, vcl::TColor> colours = {{'.', kLime}, {'#', kSlate}, {'r', kRed}};
  auto b = std::make_unique<vcl::TBitmap>();
  b->SetPixelFormat(vcl::pf24bit);
  b->SetSize(int(Rows[0].size()), int(Rows.size()));
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x)
      b->Canvas().SetPixel(x, y, colours.at(Rows[y][x]));
  return b;
}

// The region drawn as rows of '#' (inside) and '.' (outside) over Width x Height.
std::vector<std::string> Mask(HRGN Region, int Width, int Height) {
  std::vector<std::string> rows(Height, std::string(Width, '.'));
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      if (Region && PtInRegion(Region, x, y)) rows[y][x] = '#';
  return rows;
}

// The window's current region as a mask, or {} when it has none.
std::vector<std::string> WindowMask(HWND Hwnd, int Width, int Height) {
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  std::vector<std::string> out;
  if (GetWindowRgn(Hwnd, r) != ERROR) out = Mask(r, Width, Height);
  DeleteObject(r);
  return out;
}

struct FormShaperTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(ui::InitGtk());
    vcl::Application->Initialize();
    form = new vcl::TForm(vcl::Application);
    form->SetBounds(50, 60, 120, 90);
    form->AfterConstruction();
    hwnd = form->Handle();
    gFormProc = reinterpret_cast<WNDPROC>(
        SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&Previous)));
    Log().clear();
  }
  void TearDown() override {
    vcl::Free(form);
    Log().clear();
  }
  // What the previous procedure sees of an erase and of a left press made while the window
  // holds the capture, and the answer to the erase.
  LRESULT EraseAndPress() {
    SetCapture(hwnd);
    gCaptureAtPress = reinterpret_cast<HWND>(-1);
    const LRESULT erased = SendMessage(hwnd, WM_ERASEBKGND, 0, 0);
    SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 80));
    SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(100, 80));
    ReleaseCapture();
    return erased;
  }

  vcl::TForm* form = nullptr;
  HWND hwnd = nullptr;
};

const std::vector<UINT> kWatched = {WM_ERASEBKGND, WM_LBUTTONDOWN, WM_CAPTURECHANGED};

} // namespace

// The previous procedure sees every message until a bitmap is set; while shaped it never sees
// the erase, and a left press reaches it only after the capture is gone; once the bitmap is
// emptied, everything passes again.
TEST_F(FormShaperTest, WindowProcedureBySituation) {
  auto shaper = new TFormShaper(form);
  shaper->SetTransparentColor(kLime);
  const auto picture = Picture({"##", "##"});
  const vcl::TBitmap none;
  const Entry erase{WM_ERASEBKGND, Sent, 0, false, "previous"};
  const Entry press{WM_LBUTTONDOWN, Sent, 0, false, "previous"};
  const Entry released{WM_CAPTURECHANGED, Sent, 0, false, "previous"};
  struct Situation {
    const char* Name;
    std::function<void()> Enter;
    std::vector<Entry> Expected;
    bool CaptureReleased;
  } situations[] = {
      // The last capture change is the form's own, when the button comes up.
      {"unshaped", [] {}, {erase, press, released}, false},
      {"shaped", [&] { shaper->SetBkgndBitmap(picture.get()); }, {released, press, released}, true},
      {"emptied", [&] { shaper->BkgndBitmap()->SetSize(0, 0); }, {erase, press, released}, false},
      {"shaped again",
       [&] { shaper->SetBkgndBitmap(picture.get()); },
       {released, press, released},
       true},
  };
  for (const Situation& s : situations) {
    SCOPED_TRACE(s.Name);
    s.Enter();
    Log().clear();
    EXPECT_EQ(EraseAndPress(), 1);
    uitest::ExpectSequence(s.Expected, kWatched);
    EXPECT_EQ(gCaptureAtPress, s.CaptureReleased ? nullptr : hwnd);
  }
}

TEST_F(FormShaperTest, ShapedEraseDrawsTheBitmap) {
  auto shaper = new TFormShaper(form);
  shaper->SetBkgndBitmap(Picture({"#r#", "r.r"}).get());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 3);
  cairo_t* cr = cairo_create(s);
  HDC dc = CreateCairoDC(cr);
  EXPECT_EQ(SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
  vcl::TCanvas canvas;
  canvas.SetHandle(dc);
  const char* rows[] = {"#r#", "r.r"};
  const std::map<char, vcl::TColor> colours = {{'.', kLime}, {'#', kSlate}, {'r', kRed}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(canvas.Pixel(x, y), colours.at(rows[y][x])) << x << "," << y;
  EXPECT_EQ(canvas.Pixel(3, 0), 0) << "nothing beyond the bitmap";
  DeleteCairoDC(dc);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// A press on a control of the shaped form still reaches that control.
TEST_F(FormShaperTest, ShapedPressReachesTheControlUnderThePointer) {
  auto shaper = new TFormShaper(form);
  shaper->SetBkgndBitmap(Picture({"####", "####", "####"}).get());
  auto* control = new vcl::TGraphicControl(form);
  control->SetBounds(1, 1, 2, 2);
  control->SetParent(form);
  int pressed = 0;
  control->OnMouseDown = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int X, int Y) {
    ++pressed;
    EXPECT_EQ(X, 1);
    EXPECT_EQ(Y, 0);
  };
  SetCapture(hwnd);
  SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 1));
  EXPECT_EQ(pressed, 1);
  SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(2, 1));
}

TEST_F(FormShaperTest, BitmapShapesBorderSizeAndRegion) {
  auto shaper = new TFormShaper(form);
  EXPECT_EQ(shaper->TransparentColor(), vcl::clNone);
  // No colour set: the bottom-left pixel's (red) becomes the transparent colour and stays.
  shaper->SetBkgndBitmap(Picture({"#r.##", "r##r#", "r####"}).get());
  EXPECT_EQ(shaper->TransparentColor(), kRed);
  EXPECT_EQ(form->BorderStyle(), vcl::bsNone);
  EXPECT_EQ(form->ClientWidth(), 5);
  EXPECT_EQ(form->ClientHeight(), 3);
  EXPECT_EQ(WindowMask(hwnd, 6, 4),
            (std::vector<std::string>{"#.###.", ".##.#.", ".####.", "......"}));
  EXPECT_TRUE(GetWindowLong(hwnd, GWL_STYLE) & WS_POPUP);
  EXPECT_FALSE(GetWindowLong(hwnd, GWL_STYLE) & WS_CAPTION);

  // The next bitmap is cut with the same colour, though its bottom-left pixel is lime.
  shaper->SetBkgndBitmap(Picture({"r#", ".#"}).get());
  EXPECT_EQ(shaper->TransparentColor(), kRed);
  EXPECT_EQ(WindowMask(hwnd, 2, 2), (std::vector<std::string>{".#", "##"}));

  // A new colour counts only from the next change of the bitmap, drawing on it included.
  shaper->SetTransparentColor(kLime);
  EXPECT_EQ(WindowMask(hwnd, 2, 2), (std::vector<std::string>{".#", "##"}));
  shaper->BkgndBitmap()->Canvas().SetPixel(1, 1, kSlate);
  EXPECT_EQ(WindowMask(hwnd, 2, 2), (std::vector<std::string>{"##", ".#"}));

  // A bitmap without a pixel of another colour removes the region: the whole window shows.
  shaper->SetBkgndBitmap(Picture({"..", ".."}).get());
  EXPECT_EQ(WindowMask(hwnd, 2, 2), std::vector<std::string>{});
}

// Handing the shaper its own bitmap is how a new transparent colour is applied to the current
// image: the region is cut again with it.
TEST_F(FormShaperTest, OwnBitmapAssignedAgainAppliesANewColour) {
  auto shaper = new TFormShaper(form);
  shaper->SetBkgndBitmap(Picture({"r#.", "#.r"}).get());
  EXPECT_EQ(WindowMask(hwnd, 3, 2), (std::vector<std::string>{"#.#", ".##"}));
  shaper->SetTransparentColor(kLime);
  EXPECT_EQ(WindowMask(hwnd, 3, 2), (std::vector<std::string>{"#.#", ".##"}));
  shaper->SetBkgndBitmap(shaper->BkgndBitmap());
  EXPECT_EQ(WindowMask(hwnd, 3, 2), (std::vector<std::string>{"##.", "#.#"}));
  EXPECT_EQ(form->ClientWidth(), 3);
  EXPECT_EQ(form->ClientHeight(), 2);
}

TEST_F(FormShaperTest, BitmapOfAnotherPixelFormatIsIgnored) {
  auto shaper = new TFormShaper(form);
  auto wide = Picture({"#.", ".#"});
  wide->SetPixelFormat(vcl::pf32bit);
  shaper->SetBkgndBitmap(wide.get());
  shaper->SetBkgndBitmap(nullptr);
  EXPECT_TRUE(shaper->BkgndBitmap()->Empty());
  EXPECT_EQ(shaper->TransparentColor(), vcl::clNone);
  EXPECT_EQ(form->BorderStyle(), vcl::bsSizeable);
  EXPECT_EQ(form->ClientWidth(), 120);
  EXPECT_EQ(form->ClientHeight(), 90);
  EXPECT_EQ(WindowMask(hwnd, 2, 2), std::vector<std::string>{});
}

TEST(BitmapToRegion, IsExactlyThePixelsOfAnotherColour) {
  const struct {
    const char* Name;
    std::vector<std::string> Picture;
    vcl::TColor Colour;
    std::vector<std::string> Expected; // {} for no region
  } cases[] = {
      {"one pixel", {"....", "..#.", "...."}, kLime, {"....", "..#.", "...."}},
      {"all transparent", {"...", "..."}, kLime, {}},
      {"runs stop at a transparent pixel and reach the right edge",
       {"##.#", ".#..", "#..#"},
       kLime,
       {"##.#", ".#..", "#..#"}},
      {"red transparent", {"r#r", "#r."}, kRed, {".#.", "#.#"}},
      {"a system colour matches no pixel", {"..", ".."}, vcl::clBtnFace, {"##", "##"}},
      {"clNone matches no pixel", {".#"}, vcl::clNone, {"##"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto bitmap = Picture(c.Picture);
    HRGN region = BitmapToRegion(*bitmap, c.Colour);
    if (c.Expected.empty()) {
      EXPECT_EQ(region, nullptr);
      continue;
    }
    ASSERT_NE(region, nullptr);
    // One column and row beyond the bitmap: nothing leaks out of it.
    std::vector<std::string> expected = c.Expected;
    for (auto& row : expected)
      row += '.';
    expected.push_back(std::string(expected[0].size(), '.'));
    EXPECT_EQ(Mask(region, bitmap->Width() + 1, bitmap->Height() + 1), expected);
    DeleteObject(region);
  }
}

TEST(BitmapToRegion, SinglePixelIsOneRectangle) {
  const auto bitmap = Picture({"....", "....", "...#"});
  HRGN region = BitmapToRegion(*bitmap, kLime);
  const auto rects = GetRegionRects(region);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].left, 3);
  EXPECT_EQ(rects[0].top, 2);
  EXPECT_EQ(rects[0].right, 4);
  EXPECT_EQ(rects[0].bottom, 3);
  DeleteObject(region);
}

// The region, border and size the form had before the shaper come back when the bitmap is
// emptied and again when the shaper goes; so does the window procedure.
TEST_F(FormShaperTest, EmptyingAndDestroyingRestoreTheForm) {
  HRGN saved = CreateRectRgn(0, 0, 3, 2);
  ASSERT_NE(SetWindowRgn(hwnd, saved, TRUE), 0);
  const auto before = WindowMask(hwnd, 6, 5);
  auto shaper = new TFormShaper(form);
  shaper->SetTransparentColor(kLime);
  EXPECT_NE(GetWindowLong(hwnd, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&Previous)) << "taken";
  const auto picture = Picture({"#.#.#", "#####", "..#.."});
  const std::vector<std::string> shaped = {"#.#.#.", "#####.", "..#...", "......", "......"};

  for (const char* round : {"first", "second"}) {
    SCOPED_TRACE(round);
    shaper->SetBkgndBitmap(picture.get());
    EXPECT_EQ(WindowMask(hwnd, 6, 5), shaped);
    shaper->BkgndBitmap()->SetSize(0, 0);
    EXPECT_EQ(form->BorderStyle(), vcl::bsSizeable);
    EXPECT_EQ(form->ClientWidth(), 120);
    EXPECT_EQ(form->ClientHeight(), 90);
    EXPECT_EQ(WindowMask(hwnd, 6, 5), before);
  }

  shaper->SetBkgndBitmap(picture.get());
  vcl::Free(shaper);
  EXPECT_EQ(GetWindowLong(hwnd, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&Previous));
  EXPECT_EQ(form->BorderStyle(), vcl::bsSizeable);
  EXPECT_EQ(form->ClientWidth(), 120);
  EXPECT_EQ(form->ClientHeight(), 90);
  EXPECT_EQ(WindowMask(hwnd, 6, 5), before);
  Log().clear();
  SendMessage(hwnd, WM_ERASEBKGND, 0, 0);
  uitest::ExpectSequence({{WM_ERASEBKGND, Sent, 0, false, "previous"}}, kWatched);
}

TEST_F(FormShaperTest, FormWithoutRegionGetsNoneBack) {
  auto shaper = new TFormShaper(form);
  shaper->SetTransparentColor(kLime);
  shaper->SetBkgndBitmap(Picture({"#."}).get());
  EXPECT_EQ(WindowMask(hwnd, 2, 1), (std::vector<std::string>{"#."}));
  vcl::Free(shaper);
  EXPECT_EQ(WindowMask(hwnd, 2, 1), std::vector<std::string>{});
}

// The form destroys its window before its components: the shaper meets no window then, and
// must neither fail nor make the form create a new one.
TEST_F(FormShaperTest, GoingWithItsFormCreatesNoWindow) {
  auto shaper = new TFormShaper(form);
  shaper->SetBkgndBitmap(Picture({"#.", "##"}).get());
  HWND windows[16];
  const int before = GetTopLevelWindows(windows, 16);
  vcl::Free(form);
  form = nullptr;
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(GetTopLevelWindows(windows, 16), before - 1);
}

TEST(FormShaper, OwnerThatIsNotAFormStaysInert) {
  ASSERT_TRUE(ui::InitGtk());
  vcl::Application->Initialize();
  auto* form = new vcl::TForm(vcl::Application);
  form->AfterConstruction();
  const HWND hwnd = form->Handle();
  const LONG_PTR proc = GetWindowLong(hwnd, GWL_WNDPROC);
  HWND windows[16];
  const int count = GetTopLevelWindows(windows, 16);

  vcl::TComponent owner(nullptr);
  auto* shaper = new TFormShaper(&owner);
  shaper->SetBkgndBitmap(Picture({"#.", "##"}).get());
  EXPECT_EQ(shaper->BkgndBitmap()->Width(), 2) << "the bitmap is still kept";
  EXPECT_EQ(shaper->TransparentColor(), vcl::clNone) << "but nothing was shaped";
  vcl::Free(shaper);
  EXPECT_EQ(GetWindowLong(hwnd, GWL_WNDPROC), proc);
  EXPECT_EQ(GetTopLevelWindows(windows, 16), count);
  EXPECT_EQ(form->BorderStyle(), vcl::bsSizeable);
  vcl::Free(form);
}

// A handler that throws is reported by the application's handler; the message answers 0 and
// the window goes on.
TEST_F(FormShaperTest, ExceptionGoesToTheApplicationHandler) {
  auto shaper = new TFormShaper(form);
  std::vector<std::string> reported;
  vcl::Application->OnException = [&](vcl::TObject* Sender, const std::exception& E) {
    EXPECT_EQ(Sender, shaper);
    reported.push_back(E.what());
  };
  for (const char* state : {"unshaped", "shaped"}) {
    SCOPED_TRACE(state);
    reported.clear();
    EXPECT_EQ(SendMessage(hwnd, kThrowMessage, 0, 0), 0);
    EXPECT_EQ(reported, std::vector<std::string>{"broken handler"});
    shaper->SetBkgndBitmap(Picture({"##"}).get());
  }
  EXPECT_EQ(SendMessage(hwnd, WM_ERASEBKGND, 0, 0), 1);
  vcl::Application->OnException = nullptr;
}

// The main window's own case, on the X server: the built-in background with lime as the
// transparent colour gives a borderless 670 x 503 window shaped to its full rectangle.
TEST_F(FormShaperTest, BuiltInBackgroundOnTheXServer) {
  xprobe::Server server;
  ASSERT_TRUE(server.Connected());
  png::TPngImage background;
  background.LoadFromResourceName("BACKGROUND");
  vcl::TBitmap bitmap;
  background.AssignTo(bitmap);
  auto shaper = new TFormShaper(form);
  shaper->SetTransparentColor(vcl::clLime);
  shaper->SetBkgndBitmap(&bitmap);
  form->Show();
  ASSERT_TRUE(xprobe::PumpUntil([&] { return server.Viewable(hwnd); }));
  EXPECT_EQ(form->BorderStyle(), vcl::bsNone);
  EXPECT_EQ(form->ClientWidth(), 670);
  EXPECT_EQ(form->ClientHeight(), 503);
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.right - r.left, 670);
  EXPECT_EQ(r.bottom - r.top, 503);
  std::vector<xprobe::Rect> shape;
  ASSERT_TRUE(xprobe::PumpUntil([&] {
    shape = server.Shape(hwnd);
    return shape.size() == 1 && shape[0].Width == 670;
  })) << shape.size()
      << " rectangles";
  EXPECT_EQ(shape[0].X, 0);
  EXPECT_EQ(shape[0].Y, 0);
  EXPECT_EQ(shape[0].Width, 670);
  EXPECT_EQ(shape[0].Height, 503);
  // And the server shows the background: a pixel of the news frame's inside, for one.
  EXPECT_TRUE(xprobe::PumpUntil([&] {
    return server.PixelAt(r.left + 300, r.top + 300) == uint32_t(background.Pixel(300, 300));
  }));
}
