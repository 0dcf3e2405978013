// A window-system backend without a display for tests of the layers above: it records what the
// core asks it to mirror, and its tray icons can be clicked by the test.
#pragma once

#include "platform/ui/Backend.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesktest {

// Stands in for a window system by writing down each window notification as a Call, in order, and
// answering queries with fixed values. Invalidate also stores its rectangle, and CreateTray hands
// out icons whose state a test can read and whose clicked callback it can run. The caller owns the
// icons while trays only points to them, so the backend must outlive every icon it made.
class RecordingBackend : public ui::Backend {
public:
  struct Call {
    std::string what; // "created", "destroyed", "shown", "hidden", "moved", ...
    ui::HWND hwnd;
    bool operator==(const Call&) const = default;
  };

  // A tray icon as the backend holds it.
  struct Tray : ui::TrayPeer {
    std::function<void()> clicked;
    bool visible = false;
    std::string tooltip;
    int width = 0, height = 0;
    std::string balloonTitle, balloonText;
    void Update(const uint8_t* rgba, int w, int h, const std::string& tip) override {
      // Without pixels the size becomes 0 by 0, whatever w and h say, so a test can tell that the
      // icon has no image.
      width = rgba ? w : 0;
      height = rgba ? h : 0;
      tooltip = tip;
    }
    void SetVisible(bool v) override { visible = v; }
    bool Embedded() const override { return visible; }
    bool ScreenArea(int&, int&, int&, int&) const override { return false; }
    void ShowBalloon(const std::string& title, const std::string& text, int) override {
      balloonTitle = title;
      balloonText = text;
    }
    // Nothing closes a balloon by itself: it counts as open until ShowBalloon is called with both
    // texts empty.
    bool BalloonOpen() const override { return !balloonTitle.empty() || !balloonText.empty(); }
  };

  std::vector<Call> calls;
  // Grows together with the "invalidate" entries in calls, so the n-th rectangle belongs to the
  // n-th such entry.
  std::vector<ui::RECT> invalidated; // {-1, -1, -1, -1}: the whole window
  std::vector<Tray*> trays;          // the icons alive now, oldest first

  void WindowCreated(ui::HWND h) override { calls.push_back({"created", h}); }
  void WindowDestroyed(ui::HWND h) override { calls.push_back({"destroyed", h}); }
  void WindowShown(ui::HWND h, bool v) override { calls.push_back({v ? "shown" : "hidden", h}); }
  void WindowMoved(ui::HWND h) override { calls.push_back({"moved", h}); }
  void WindowStyled(ui::HWND h) override { calls.push_back({"styled", h}); }
  void WindowTextChanged(ui::HWND h) override { calls.push_back({"text", h}); }
  void WindowRegionChanged(ui::HWND h) override { calls.push_back({"region", h}); }
  void Invalidate(ui::HWND h, const ui::RECT* rect) override {
    calls.push_back({"invalidate", h});
    // The rectangle is copied, as the pointer need not stay valid after the call.
    invalidated.push_back(rect ? *rect : ui::RECT{-1, -1, -1, -1});
  }
  void Update(ui::HWND h) override { calls.push_back({"update", h}); }
  void CaptureChanged(ui::HWND h) override { calls.push_back({"capture", h}); }
  void Raise(ui::HWND h) override { calls.push_back({"raise", h}); }
  void Minimize(ui::HWND h) override { calls.push_back({"minimize", h}); }
  void BeginMove(ui::HWND h) override { calls.push_back({"move-drag", h}); }
  bool ScreenSize(int& w, int& h) override {
    w = 1920;
    h = 1080;
    return true;
  }
  bool CursorPos(ui::POINT&) override { return false; }
  void* OpenMessageBox(ui::HWND, const std::string&, const std::string&, ui::UINT,
                       std::function<void(int)>) override {
    // No box is opened and the callback is dropped, so it never runs.
    return nullptr;
  }
  void CloseMessageBox(void*) override {}

  std::unique_ptr<ui::TrayPeer> CreateTray(std::function<void()> clicked) override {
    // The destructor takes the icon out of trays, so the list holds no dangling pointer once the
    // owner lets go of it.
    struct Owned : Tray {
      RecordingBackend* backend;
      ~Owned() override { std::erase(backend->trays, this); }
    };
    auto tray = std::make_unique<Owned>();
    tray->clicked = std::move(clicked);
    tray->backend = this;
    trays.push_back(tray.get());
    return tray;
  }

  // The calls made for one window, in order.
  std::vector<std::string> CallsFor(ui::HWND h) const {
    std::vector<std::string> out;
    for (auto& c : calls)
      if (c.hwnd == h) out.push_back(c.what);
    return out;
  }
};

} // namespace vesktest
