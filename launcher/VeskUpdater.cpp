// The updater program.
#include "launcher/Startup.h"

#include "platform/vcl/Forms.h"

#if __has_include("launcher/Main.h")
#include "launcher/Main.h"
void CreateMainForm() {
  vcl::Application->CreateForm<TFormMain>();
}
#else
// Until the main window is built, a plain form that closes on the close message stands in.
namespace {
class TStandInForm : public vcl::TForm {
public:
  explicit TStandInForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {}
  void Dispatch(vcl::TMessage& Message) override {
    if (Message.Msg == CloseMessage && CloseMessage != 0) {
      Close();
      return;
    }
    vcl::TForm::Dispatch(Message);
  }
};
} // namespace
void CreateMainForm() {
  vcl::Application->CreateForm<TStandInForm>();
}
#endif

int main() {
  return MainProgram();
}
