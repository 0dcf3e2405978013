// The label: a window-less control showing its caption in its font, sized to the text unless
// AutoSize is off, with a transparent or filled background.
#pragma once

#include "platform/vcl/Controls.h"

namespace vcl {

class TLabel : public TGraphicControl {
public:
  explicit TLabel(TComponent* AOwner);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  void Dispatch(TMessage& Message) override;

protected:
  void Paint() override;

private:
  void AdjustBounds();
  bool FAutoSize = true;
  bool FTransparent = false;
};

} // namespace vcl
