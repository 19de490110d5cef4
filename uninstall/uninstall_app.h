// The program's application object: it runs the main dialog modally and
// ends when the dialog closes.
#pragma once

#include "platform/window/framework.h"

class CUninstallApp : public Application {
  public:
    BOOL InitInstance() override;
};
