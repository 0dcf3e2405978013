// The notification-area icon's state, handed to the backend's icon once there is one.
#include "platform/ui/Tray.h"

#include "platform/ui/Backend.h"
#include "platform/ui/Queue.h"

#include <vector>

namespace ui {

struct TrayIcon::Impl {
  std::unique_ptr<TrayPeer> peer;
  bool visible = false;
  std::string tooltip;
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  // Lives as long as the icon: a click queued before the icon went finds it gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void Push() {
    if (peer) peer->Update(pixels.empty() ? nullptr : pixels.data(), width, height, tooltip);
  }
};

namespace {

// The backend's icon for this one, made on first use; nullptr without a backend that has one.
TrayPeer* PeerOf(TrayIcon& icon, TrayIcon::Impl& impl) {
  if (impl.peer) return impl.peer.get();
  Backend* backend = GetBackend();
  if (!backend) return nullptr;
  TrayIcon* owner = &icon;
  std::weak_ptr<bool> alive = impl.alive;
  impl.peer = backend->CreateTray([owner, alive] {
    // The handler runs from the queue like any other window event, never inside the toolkit.
    // The icon may be destroyed before the call runs (its handler usually belongs to its owner,
    // gone with it): the click is then dropped.
    QueueMainThreadCall([owner, alive] {
      if (alive.expired()) return;
      // A copy: the handler may destroy the icon.
      const std::function<void()> handler = owner->OnClick;
      if (handler) handler();
    });
  });
  impl.Push();
  return impl.peer.get();
}

} // namespace

TrayIcon::TrayIcon() : FImpl(std::make_unique<Impl>()) {}

TrayIcon::~TrayIcon() = default;

void TrayIcon::SetImage(const uint8_t* rgba, int width, int height) {
  if (rgba && width > 0 && height > 0) {
    FImpl->pixels.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
    FImpl->width = width;
    FImpl->height = height;
  } else {
    FImpl->pixels.clear();
  }
  FImpl->Push();
}

void TrayIcon::SetTooltip(const std::string& text) {
  FImpl->tooltip = text;
  FImpl->Push();
}

void TrayIcon::SetVisible(bool visible) {
  FImpl->visible = visible;
  // No backend (no display): nothing to show, silently.
  TrayPeer* peer = visible ? PeerOf(*this, *FImpl) : FImpl->peer.get();
  if (peer) peer->SetVisible(visible);
}

bool TrayIcon::Visible() const {
  return FImpl->visible;
}

bool TrayIcon::Embedded() const {
  return FImpl->peer && FImpl->peer->Embedded();
}

bool TrayIcon::AreaPresent() const {
  Backend* backend = GetBackend();
  return backend && backend->NotificationAreaPresent();
}

bool TrayIcon::ScreenArea(int& x, int& y, int& width, int& height) const {
  return FImpl->peer && FImpl->peer->ScreenArea(x, y, width, height);
}

void TrayIcon::ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) {
  TrayPeer* peer = title.empty() && text.empty() ? FImpl->peer.get() : PeerOf(*this, *FImpl);
  if (peer) peer->ShowBalloon(title, text, timeoutMs);
}

bool TrayIcon::BalloonOpen() const {
  return FImpl->peer && FImpl->peer->BalloonOpen();
}

} // namespace ui
