#include "launcher/Main.h"

void TFormMain::CreateBrowser() {}
