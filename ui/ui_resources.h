// The interface library's resource table: the model's records, the string
// table in English and Japanese, gamma table 116, the dialog templates, the
// orientation icons 104 and 105, the gauge pictures 120 and 121 and the
// preview strip ramps 143 to 146.
#pragma once

#include "platform/module/module.h"

const ResourceTable* UiResourceTable();
