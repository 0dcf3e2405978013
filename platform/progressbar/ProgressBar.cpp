/*
 * Paints a progress bar and repaints as little of it as a change allows. Setters store a value
 * only when it differs, then invalidate, and the drawing itself happens in Paint. Paint and
 * InvalidateChange both work from BarRect and FilledWidth, which keeps the invalidated columns in
 * step with the drawn ones. The maximum stays at 1 or more, so the divisions by it cannot fail.
 */
#include "platform/progressbar/ProgressBar.h"

#include "platform/ui/Window.h"
#include "platform/vcl/FormLayout.h"

#include <algorithm>

namespace progressbar {

using vcl::TRect;

TALProgressBar::TALProgressBar(vcl::TComponent* AOwner) : vcl::TGraphicControl(AOwner) {
  // The bar paints every pixel of itself, so the parent need not erase beneath it: a change
  // repaints only the bar's own columns, with nothing drawn twice (no flicker).
  ControlStyle = vcl::csOpaque;
  FWidth = 150;
  FHeight = 16;
}

TALProgressBar::~TALProgressBar() = default;

void TALProgressBar::SetPosition(int Value) {
  // An out-of-range value is dropped, not clamped: with a maximum of 100, going to 150 of 200
  // needs SetMax(200) first.
  if (Value == FPosition || Value < 0 || Value > FMax) return;
  const int oldFilled = FilledWidth(FPosition);
  FPosition = Value;
  InvalidateChange(oldFilled, FilledWidth(FPosition));
}

void TALProgressBar::SetMax(int Value) {
  Value = std::max(1, Value);
  if (Value == FMax) return;
  FMax = Value;
  FPosition = std::min(FPosition, FMax);
  // A new maximum rescales both the fill and the percentage, so the whole bar is repainted.
  Invalidate();
}

// A drawing setting: a change repaints the whole bar.
template <class T> void TALProgressBar::Change(T& Field, T Value) {
  if (Field == Value) return;
  Field = Value;
  Invalidate();
}

void TALProgressBar::SetShowBorder(bool Value) {
  Change(FShowBorder, Value);
}
void TALProgressBar::SetBorderColor(vcl::TColor Value) {
  Change(FBorderColor, Value);
}
void TALProgressBar::SetShowPosText(bool Value) {
  Change(FShowPosText, Value);
}
void TALProgressBar::SetShowPercent(bool Value) {
  Change(FShowPercent, Value);
}
void TALProgressBar::SetBackgroundColor(vcl::TColor Value) {
  Change(FBackgroundColor, Value);
}
void TALProgressBar::SetBarColorStyle(TALProgressColorStyle Value) {
  Change(FBarColorStyle, Value);
}
void TALProgressBar::SetBarColor1(vcl::TColor Value) {
  Change(FBarColor1, Value);
}

TRect TALProgressBar::BarRect() const {
  TRect r = ClientRect();
  if (FShowBorder) r = vcl::Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
  // A bordered control one pixel wide gives Left 1 and Right 0; raising Right to 1 makes the area
  // empty instead of negative in width.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

int TALProgressBar::FilledWidth(int APosition) const {
  const int64_t width = BarRect().Width();
  // Rounds down in 64 bits: 148 pixels at 51 of 100 give 7548 / 100, so 75 are filled.
  return static_cast<int>(width * std::clamp(APosition, 0, FMax) / FMax);
}

std::string TALProgressBar::PosText() const {
  if (!FShowPosText) return {};
  if (!FShowPercent) return std::to_string(FPosition);
  // Widened before the multiplication so a large position cannot overflow; 2 of 3 gives 200 / 3,
  // shown as 66%.
  return std::to_string(static_cast<int64_t>(FPosition) * 100 / FMax) + "%";
}

void TALProgressBar::InvalidateChange(int oldFilled, int newFilled) {
  if (!FParent || !FParent->HandleAllocated()) return;
  // A text changes with the position and may lie anywhere over the bar.
  if (FShowPosText) {
    // Must come before the width comparison, since the text can change while the fill does not: in
    // 148 pixels, 500 and 501 of 1000 both fill 74.
    Invalidate();
    return;
  }
  if (oldFilled == newFilled) return;
  const TRect bar = BarRect();
  // The rectangle is in the parent's coordinates, as the bar is drawn on the parent's window; min
  // and max cover movement in either direction.
  ui::RECT r{FLeft + bar.Left + std::min(oldFilled, newFilled), FTop + bar.Top,
             FLeft + bar.Left + std::max(oldFilled, newFilled), FTop + bar.Bottom};
  ui::InvalidateRect(FParent->Handle(), &r, ui::FALSE);
}

void TALProgressBar::Paint() {
  vcl::TCanvas& c = Canvas();
  TRect r = ClientRect();
  if (FShowBorder) {
    c.Brush.Style = vcl::bsSolid;
    c.Brush.Color = FBorderColor;
    c.FrameRect(r);
  }
  const TRect bar = BarRect();
  const int filled = FilledWidth(FPosition);
  c.Brush.Style = vcl::bsSolid;
  if (filled > 0) {
    c.Brush.Color = FBarColor1;
    c.FillRect(vcl::Rect(bar.Left, bar.Top, bar.Left + filled, bar.Bottom));
  }
  // The two fills meet at bar.Left + filled without overlapping, and together they cover the bar
  // before the text goes on top.
  if (filled < bar.Width()) {
    c.Brush.Color = FBackgroundColor;
    c.FillRect(vcl::Rect(bar.Left + filled, bar.Top, bar.Right, bar.Bottom));
  }
  const std::string text = PosText();
  if (text.empty()) return;
  c.Font.Assign(FFont);
  c.Brush.Style = vcl::bsClear;
  const vcl::TPoint e = c.TextExtent(text);
  c.TextRect(bar, bar.Left + (bar.Width() - e.X) / 2, bar.Top + (bar.Height() - e.Y) / 2, text);
}

} // namespace progressbar

namespace {

// What a form layout may set on a bar. The object file comes with every program that uses
// the bar, and with it this registration.
[[maybe_unused]] const bool Registered = [] {
  using progressbar::TALProgressBar;
  using vcl::Property;
  using vcl::TLayoutValue;
  vcl::RegisterComponentClass<TALProgressBar>(
      "TALProgressBar", "TGraphicControl",
      {
          {"Position", Property(&TALProgressBar::SetPosition, &TLayoutValue::AsInteger)},
          {"Max", Property(&TALProgressBar::SetMax, &TLayoutValue::AsInteger)},
          {"ShowBorder", Property(&TALProgressBar::SetShowBorder, &TLayoutValue::AsBoolean)},
          {"BorderColor", Property(&TALProgressBar::SetBorderColor, &TLayoutValue::AsColor)},
          {"ShowPosText", Property(&TALProgressBar::SetShowPosText, &TLayoutValue::AsBoolean)},
          {"ShowPercent", Property(&TALProgressBar::SetShowPercent, &TLayoutValue::AsBoolean)},
          {"BackgroundColor",
           Property(&TALProgressBar::SetBackgroundColor, &TLayoutValue::AsColor)},
          {"BarColorStyle",
           vcl::Setter<TALProgressBar>([](TALProgressBar& b, const TLayoutValue& v) {
             // AsEnum needs the table of names, so a lambda supplies it where the other properties
             // pass a plain accessor.
             b.SetBarColorStyle(v.AsEnum<progressbar::TALProgressColorStyle>(
                 {{"cs1Color", progressbar::cs1Color}}));
           })},
          {"BarColor1", Property(&TALProgressBar::SetBarColor1, &TLayoutValue::AsColor)},
      });
  return true;
}();

} // namespace
