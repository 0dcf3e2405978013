// A main loop of someone else's on the default GLib context, as a library runs one for a drag or
// a dialog: what the window system's queue must keep flowing in.
#pragma once

#include <glib.h>

#include <functional>

namespace uitest {

// Runs a loop of its own until it is quit: from inside (inside is called from the loop as it
// starts, with the loop), once until() answers true (asked every 5 ms, when given), or after
// guardMs at the latest.
inline void RunForeignLoop(const std::function<void(GMainLoop*)>& inside,
                           const std::function<bool()>& until = {}, int guardMs = 3000) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  struct State {
    const std::function<void(GMainLoop*)>* inside;
    const std::function<bool()>* until;
    GMainLoop* loop;
  } state{&inside, &until, loop};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* s = static_cast<State*>(data);
        if (*s->inside) (*s->inside)(s->loop);
        return G_SOURCE_REMOVE;
      },
      &state);
  guint poll = 0;
  if (until)
    poll = g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<State*>(data);
          if ((*s->until)()) g_main_loop_quit(s->loop);
          return G_SOURCE_CONTINUE;
        },
        &state);
  guint guard = g_timeout_add(
      static_cast<guint>(guardMs),
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_source_remove(guard);
  if (poll) g_source_remove(poll);
  // The idle source may not have run if the loop was quit at once.
  while (g_idle_remove_by_data(&state)) {
  }
  g_main_loop_unref(loop);
}

} // namespace uitest
