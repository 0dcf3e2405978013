/*
 * Balloon title and text are kept here until ShowBalloonHint sends them, while visibility and
 * tooltip go at once to the owned ui::TrayIcon, which also answers for the state of balloon and
 * tray.
 */
#include "platform/vcl/TrayIcon.h"

#include "platform/ui/Tray.h"
#include "platform/vcl/AppIcon.h"
#include "platform/vcl/Forms.h"

namespace vcl {

TTrayIcon::TTrayIcon(TComponent* AOwner)
    : TComponent(AOwner), FIcon(std::make_unique<ui::TrayIcon>()) {
  SetHint(Application ? Application->Title.substr(0, 127) : std::string());
  if (const TIconImage* icon = ApplicationIcon())
    FIcon->SetImage(icon->Rgba.data(), icon->Width, icon->Height);
  FIcon->OnClick = [this] {
    // Read at each click, so a handler assigned after construction is called too.
    if (!OnClick) return;
    try {
      OnClick(this);
    } catch (...) {
      HandleApplicationException(this);
    }
  };
}

// Defined here, where ui::TrayIcon is complete, as unique_ptr needs to delete it.
TTrayIcon::~TTrayIcon() = default;

void TTrayIcon::SetVisible(bool v) {
  FVisible = v;
  FIcon->SetVisible(v);
}

void TTrayIcon::SetHint(const std::string& v) {
  FHint = v.substr(0, 127);
  FIcon->SetTooltip(FHint);
}

void TTrayIcon::SetBalloonHint(const std::string& v) {
  FBalloonHint = v;
  // A text that is not empty leaves an open balloon alone until the next ShowBalloonHint.
  if (v.empty() && FIcon->BalloonOpen()) FIcon->ShowBalloon("", "", 0);
}

void TTrayIcon::ShowBalloonHint() {
  FIcon->ShowBalloon(FBalloonTitle, FBalloonHint, BalloonTimeout);
}

bool TTrayIcon::BalloonShowing() const {
  return FIcon->BalloonOpen();
}

bool TTrayIcon::Embedded() const {
  return FIcon->Embedded();
}

bool TTrayIcon::AreaPresent() const {
  return FIcon->AreaPresent();
}

} // namespace vcl
