// The notification-area icon with its balloon. Where no tray or notification service runs, the
// icon and the balloon do nothing, silently. Main thread; needs the toolkit backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ui {

class TrayIcon {
public:
  TrayIcon();
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // The picture, as 32-bit RGBA rows of width × height pixels; empty keeps a generic icon.
  void SetImage(const uint8_t* rgba, int width, int height);
  void SetTooltip(const std::string& text);
  // Adds the icon to the notification area or removes it.
  void SetVisible(bool visible);
  bool Visible() const;
  // Whether a tray has taken the icon in.
  bool Embedded() const;
  // Whether the desktop has a notification area of either kind (a StatusNotifierItem host, an
  // XEmbed tray) that can show the icon; false without a display.
  bool AreaPresent() const;
  // Where the tray shows the icon, in screen coordinates; false while it is not embedded.
  bool ScreenArea(int& x, int& y, int& width, int& height) const;
  // Shows a notification with the title and text for timeoutMs; empty title and text remove a
  // balloon that is showing.
  void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs);
  // Whether a balloon was shown (asked of the notification service) and not removed since.
  bool BalloonOpen() const;
  // Called (through the main thread's queue) when the left button is pressed and released over
  // the icon.
  std::function<void()> OnClick;

  struct Impl;

private:
  std::unique_ptr<Impl> FImpl;
};

} // namespace ui
