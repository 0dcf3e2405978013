// The updater program.
#include "launcher/BrowserHook.h"
#include "launcher/Main.h"
#include "launcher/Startup.h"

#include "platform/vcl/Forms.h"

void CreateMainForm() {
  vcl::Application->CreateForm<TFormMain>();
}

int main() {
  // Module start-up: the hook is in place before any window exists.
  InstallBrowserMouseHook();
  return MainProgram();
}
