// The demo game: a small window that says it runs, where it was started from and with what,
// and a note of the same in its folder ("game-ran.txt"), so that a run without anyone watching
// can tell that Start worked. It closes itself after a few seconds.
#include <gtk/gtk.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  char cwd[4096] = "?";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(i > 1 ? " " : "") + argv[i];
  const std::time_t now = std::time(nullptr);
  char when[64];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));

  if (std::FILE* note = std::fopen("game-ran.txt", "w")) {
    std::fprintf(note, "started %s in %s with \"%s\"\n", when, cwd, args.c_str());
    std::fclose(note);
  }
  std::printf("Vesk demo game started in %s with \"%s\"\n", cwd, args.c_str());
  if (!gtk_init_check(&argc, &argv)) return 0;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Vesk demo game");
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 160);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  GtkWidget* heading = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(heading), "<big><b>The Vesk demo game is running.</b></big>");
  const std::string details = "Started " + std::string(when) + "\nin " + cwd + "\nwith \"" +
                              args + "\"";
  gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(details.c_str()), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_timeout_add_seconds(8, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
