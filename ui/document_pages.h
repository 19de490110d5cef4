// The pages of the document sheet, in tab order.
#pragma once

#include <memory>
#include <vector>

#include "ui/pd_dialog.h"

std::vector<std::unique_ptr<PDPropPage>> MakeDocumentPages();
