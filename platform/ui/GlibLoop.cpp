// The queue's waiting object over GLib. The queue has a source in the default main context: it
// polls an eventfd that Wake writes, reports the next timer as its time-out, and knows whether
// the context is being iterated by the queue's own Wait or by some other, nested loop (the
// toolkit's drag loop, a dialog run by a library). In the queue's own iteration the source only
// wakes it; anywhere else it hands out the queue's work itself, so nothing starves there.
#include "platform/ui/Loop.h"

#include <glib.h>

#include <algorithm>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ui::detail {

namespace {

class GlibWaiter;

struct QueueSource {
  GSource base;
  gpointer tag;
  GlibWaiter* waiter;
};

// Polls the descriptors of a watch, from inside the main context; ready at its deadline.
struct FdSource {
  GSource base;
  std::vector<gpointer>* tags;
};

gboolean FdPrepare(GSource*, gint* timeout) {
  *timeout = -1;
  return FALSE;
}
gboolean FdCheck(GSource* source) {
  auto* s = reinterpret_cast<FdSource*>(source);
  for (gpointer tag : *s->tags)
    if (g_source_query_unix_fd(source, tag) & G_IO_IN) return TRUE;
  return FALSE;
}
gboolean FdDispatch(GSource*, GSourceFunc, gpointer) {
  return G_SOURCE_CONTINUE;
}
GSourceFuncs gFdFuncs = {FdPrepare, FdCheck, FdDispatch, nullptr, nullptr, nullptr};

class FdWatch final : public Waiter::Watch {
public:
  FdWatch(const std::vector<int>& fds, std::optional<Clock::time_point> deadline) {
    FSource = g_source_new(&gFdFuncs, sizeof(FdSource));
    for (int fd : fds)
      FTags.push_back(g_source_add_unix_fd(FSource, fd, G_IO_IN));
    reinterpret_cast<FdSource*>(FSource)->tags = &FTags;
    if (deadline) {
      auto us =
          std::chrono::duration_cast<std::chrono::microseconds>(*deadline - Clock::now()).count();
      g_source_set_ready_time(FSource, g_get_monotonic_time() + std::max<long long>(0, us));
    }
    g_source_set_can_recurse(FSource, TRUE);
    g_source_attach(FSource, nullptr);
  }
  ~FdWatch() override {
    g_source_destroy(FSource);
    g_source_unref(FSource);
  }
  FdWatch(const FdWatch&) = delete;
  FdWatch& operator=(const FdWatch&) = delete;

private:
  GSource* FSource;
  std::vector<gpointer> FTags;
};

class GlibWaiter final : public Waiter {
public:
  explicit GlibWaiter(LoopWork work) : FWork(std::move(work)) {
    FWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    FSource = g_source_new(&SourceFuncs, sizeof(QueueSource));
    auto* s = reinterpret_cast<QueueSource*>(FSource);
    s->waiter = this;
    s->tag = g_source_add_unix_fd(FSource, FWakeFd, G_IO_IN);
    // Message boxes and pumped waits run nested loops from inside a dispatched message; the
    // queue must keep flowing there.
    g_source_set_can_recurse(FSource, TRUE);
    g_source_set_priority(FSource, G_PRIORITY_DEFAULT);
    g_source_attach(FSource, nullptr);
  }

  ~GlibWaiter() override {
    g_source_destroy(FSource);
    g_source_unref(FSource);
    close(FWakeFd);
  }

  std::unique_ptr<Watch> WatchFor(const std::vector<int>& fds,
                                  std::optional<Clock::time_point> deadline) override {
    return std::make_unique<FdWatch>(fds, deadline);
  }

  void Wait(bool mayBlock) override {
    // The level at which this iteration dispatches is the queue's own.
    FOwnDepths.push_back(g_main_depth());
    g_main_context_iteration(nullptr, mayBlock);
    FOwnDepths.pop_back();
  }

  void Wake() override {
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(FWakeFd, &one, sizeof one);
  }

  bool InForeignLoop() const override { return g_main_depth() > 0 && !OwnLevel(g_main_depth()); }

private:
  // g_main_depth() values at which the queue's own Wait runs a context iteration. When the
  // source is dispatched at such a level plus one, the iteration is the queue's and the source
  // only wakes it; at any other level a nested loop of someone else runs.
  bool OwnLevel(int depthOfDispatch) const {
    return !FOwnDepths.empty() && FOwnDepths.back() + 1 == depthOfDispatch;
  }

  bool TimerDue() const {
    auto next = FWork.nextDue ? FWork.nextDue() : std::nullopt;
    return next && *next <= Clock::now();
  }

  bool ForeignWork(int depthOfDispatch) const {
    return !OwnLevel(depthOfDispatch) && FWork.pending && FWork.pending();
  }

  static gboolean Prepare(GSource* source, gint* timeout) {
    auto* self = reinterpret_cast<QueueSource*>(source)->waiter;
    *timeout = -1;
    if (auto next = self->FWork.nextDue ? self->FWork.nextDue() : std::nullopt) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
      *timeout = ms <= 0 ? 0 : static_cast<gint>(std::min<long long>(ms + 1, G_MAXINT));
    }
    // The depth here is that of the loop that is preparing, one below its dispatch.
    return self->ForeignWork(g_main_depth() + 1);
  }

  static gboolean Check(GSource* source) {
    auto* s = reinterpret_cast<QueueSource*>(source);
    if (g_source_query_unix_fd(source, s->tag) & G_IO_IN) return TRUE;
    if (s->waiter->TimerDue()) return TRUE;
    return s->waiter->ForeignWork(g_main_depth() + 1);
  }

  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    auto* self = reinterpret_cast<QueueSource*>(source)->waiter;
    uint64_t value;
    [[maybe_unused]] auto n = read(self->FWakeFd, &value, sizeof value);
    if (!self->OwnLevel(g_main_depth()) && self->FWork.dispatchForeign)
      self->FWork.dispatchForeign();
    return G_SOURCE_CONTINUE;
  }

  static inline GSourceFuncs SourceFuncs = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};

  LoopWork FWork;
  int FWakeFd = -1;
  GSource* FSource = nullptr;
  std::vector<int> FOwnDepths;
};

} // namespace

std::unique_ptr<Waiter> MakeGlibWaiter(LoopWork work) {
  return std::make_unique<GlibWaiter>(std::move(work));
}

} // namespace ui::detail
