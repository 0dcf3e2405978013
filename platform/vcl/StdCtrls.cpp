/*
 * Measures and draws a caption label. Text and font changes arrive through Dispatch, which refits
 * the bounds while auto-sizing is on and then invalidates, so that Paint draws the new state.
 */
#include "platform/vcl/StdCtrls.h"

namespace vcl {

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  ControlStyle = csClickEvents;
  FWidth = 65;
  FHeight = 17;
}

void TLabel::SetAutoSize(bool v) {
  // Turning it off keeps the current bounds, since AdjustBounds then returns at once.
  FAutoSize = v;
  AdjustBounds();
}

void TLabel::SetTransparent(bool v) {
  if (v == FTransparent) return;
  FTransparent = v;
  if (v)
    ControlStyle &= ~csOpaque;
  else
    ControlStyle |= csOpaque;
  Invalidate();
}

void TLabel::AdjustBounds() {
  if (!FAutoSize) return;
  TCanvas measure;
  measure.Font.Assign(FFont);
  // An empty caption still has a line's height.
  TPoint extent = measure.TextExtent(FCaption.empty() ? std::string(" ") : FCaption);
  if (FCaption.empty()) extent.X = 0;
  SetBounds(FLeft, FTop, extent.X, extent.Y);
}

void TLabel::Dispatch(TMessage& Message) {
  if (Message.Msg == CM_TEXTCHANGED || Message.Msg == CM_FONTCHANGED) {
    AdjustBounds();
    Invalidate();
    return;
  }
  TGraphicControl::Dispatch(Message);
}

void TLabel::Paint() {
  TCanvas& c = Canvas();
  if (!FTransparent) {
    c.Brush.Style = bsSolid;
    c.Brush.Color = FColor;
    c.FillRect(ClientRect());
  }
  c.Brush.Style = bsClear;
  c.Font.Assign(FFont);
  // Must follow the Assign, which would overwrite the grey; FFont keeps its own colour for when
  // the label is enabled again.
  if (!FEnabled) c.Font.Color = clGrayText;
  c.TextOut(0, 0, FCaption);
}

} // namespace vcl
