// The interface library's resource table: the model's records, the string
// table in English and Japanese, gamma table 116, the dialog templates, the
// orientation icons 104 and 105 and the gauge pictures 120 and 121.
#pragma once

#include "platform/module/module.h"

const ResourceTable* UiResourceTable();
