// The updater's start-up around a window of the test's own, as a program the tests start. It
// prints what a user would see, one line each:
//   box <caption>|<icon>|<text, carriage returns as \r>   a message box, which it then answers
//   window <application title>|<uid>                         the main window being created
//   focus <wParam> <lParam>                                  the focus message reaching it
//   ended                                                    after the exit sequence
// The close message closes its window.
#include "launcher/Startup.h"

#include "engine/Options.h"
#include "platform/ui/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "tests/platform/ui/Interact.h"

#include <cstdio>
#include <gtk/gtk.h>
#include <string>

namespace {

void Print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// The icon of the open message box, by the toolkit's kind of message.
std::string OpenBoxIcon() {
  std::string icon;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      GtkMessageType kind = GTK_MESSAGE_OTHER;
      g_object_get(l->data, "message-type", &kind, nullptr);
      icon = kind == GTK_MESSAGE_INFO ? "information" : "other";
    }
  g_list_free(windows);
  return icon;
}

gboolean AnswerOpenBox(gpointer) {
  const std::string icon = OpenBoxIcon();
  std::string text, title;
  if (!icon.empty() && uitest::AnswerBox(ui::IDOK, &text, &title))
    Print("box " + title + "|" + icon + "|" + Escaped(text));
  return G_SOURCE_CONTINUE;
}

class TProbeForm : public vcl::TForm {
public:
  explicit TProbeForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
    Print("window " + vcl::Application->Title + "|" + UpdaterOptions().FUid);
  }
  void Dispatch(vcl::TMessage& Message) override {
    if (Message.Msg == FocusMessage) {
      Print("focus " + std::to_string(Message.WParam) + " " + std::to_string(Message.LParam));
      return;
    }
    if (Message.Msg == CloseMessage) {
      Close();
      return;
    }
    vcl::TForm::Dispatch(Message);
  }
};

} // namespace

void CreateMainForm() {
  vcl::Application->CreateForm<TProbeForm>();
}

int main() {
  g_timeout_add(50, AnswerOpenBox, nullptr);
  const int code = MainProgram();
  Print("ended");
  return code;
}
