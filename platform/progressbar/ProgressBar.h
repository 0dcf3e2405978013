// TALProgressBar: a thin, window-less progress bar. It fills Position / Max of its inner width
// from the left in its bar colour over its background colour, optionally inside a one-pixel
// border and with the position (or its percentage of Max) written over it. A new position equal
// to the current one, or outside 0 to Max, is ignored; changes repaint only what differs.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"

#include <string>

namespace progressbar {

// How the bar is coloured: one colour (BarColor1) over the whole filled part.
enum TALProgressColorStyle { cs1Color };

class TALProgressBar : public vcl::TGraphicControl {
public:
  explicit TALProgressBar(vcl::TComponent* AOwner);
  ~TALProgressBar() override;

  int Position() const { return FPosition; }
  // Ignored when Value equals the position or lies outside 0 to Max.
  void SetPosition(int Value);
  int Max() const { return FMax; }
  // At least 1; the position is cut back to it when it lies beyond.
  void SetMax(int Value);

  bool ShowBorder() const { return FShowBorder; }
  void SetShowBorder(bool Value);
  vcl::TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(vcl::TColor Value);
  // The position's text, centred over the bar.
  bool ShowPosText() const { return FShowPosText; }
  void SetShowPosText(bool Value);
  // With ShowPosText: the text is the percentage of Max ("50%") instead of the position.
  bool ShowPercent() const { return FShowPercent; }
  void SetShowPercent(bool Value);
  vcl::TColor BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(vcl::TColor Value);
  TALProgressColorStyle BarColorStyle() const { return FBarColorStyle; }
  void SetBarColorStyle(TALProgressColorStyle Value);
  vcl::TColor BarColor1() const { return FBarColor1; }
  void SetBarColor1(vcl::TColor Value);

  // The area the bar fills, inside the border when there is one.
  vcl::TRect BarRect() const;
  // How many pixels of BarRect's width a position fills.
  int FilledWidth(int APosition) const;
  // The text drawn over the bar (empty unless ShowPosText).
  std::string PosText() const;

protected:
  void Paint() override;

private:
  template <class T> void Change(T& Field, T Value);
  // Repaints the columns between two filled widths, and the text, instead of the whole bar.
  void InvalidateChange(int oldFilled, int newFilled);

  int FPosition = 0;
  int FMax = 100;
  bool FShowBorder = true;
  vcl::TColor FBorderColor = vcl::clBlack;
  bool FShowPosText = true;
  bool FShowPercent = true;
  vcl::TColor FBackgroundColor = vcl::clWhite;
  TALProgressColorStyle FBarColorStyle = cs1Color;
  vcl::TColor FBarColor1 = vcl::clNavy;
};

} // namespace progressbar
