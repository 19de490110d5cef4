#pragma once
#include "ui/pd_dialog.h"
