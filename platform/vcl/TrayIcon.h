// The tray icon component: shown or hidden in the notification area, a click event (left
// button pressed and released over the icon), and a balloon with title, text and time-out. Its
// tooltip is the application's title as it stood when the component was created, at most 127
// characters; its picture is the application's icon as it stood then (vcl/AppIcon.h).
#pragma once

#include "platform/vcl/Controls.h"

#include <memory>
#include <string>

namespace ui {
class TrayIcon;
}

namespace vcl {

class TTrayIcon : public TComponent {
public:
  explicit TTrayIcon(TComponent* AOwner);
  // Removes the icon from the notification area.
  ~TTrayIcon() override;

  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& v);
  const std::string& BalloonTitle() const { return FBalloonTitle; }
  void SetBalloonTitle(const std::string& v) { FBalloonTitle = v; }
  const std::string& BalloonHint() const { return FBalloonHint; }
  // An empty text removes a balloon that shows, as the notification area does.
  void SetBalloonHint(const std::string& v);
  int BalloonTimeout = 3000;
  // Shows the balloon with the title and text (both empty: removes one that shows).
  void ShowBalloonHint();
  // Whether a balloon has been shown and not removed since.
  bool BalloonShowing() const;
  TNotifyEvent OnClick;
  // Whether a tray has embedded the icon.
  bool Embedded() const;
  // Whether the desktop has a notification area that can show the icon at all.
  bool AreaPresent() const;

private:
  std::unique_ptr<ui::TrayIcon> FIcon;
  bool FVisible = false;
  std::string FHint;
  std::string FBalloonTitle;
  std::string FBalloonHint;
};

} // namespace vcl
