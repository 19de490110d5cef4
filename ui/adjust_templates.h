// Dialog templates 125 (Fine Adjust) and 127 (Color Adjust) in English and
// Japanese, and the ids of their controls.
#pragma once

#include "platform/window/dialog_template.h"

inline constexpr DWORD kFineAdjustTemplateId = 125;
inline constexpr DWORD kColorAdjustTemplateId = 127;

// Fine Adjust (template 125).
namespace fine_ids {
inline constexpr int kFrame = 1024;
inline constexpr int kAdjust = 1013;
inline constexpr int kEditor = 1027;  // placeholder of the 256 x 256 pixel editor
inline constexpr int kEachColor = 1014;
inline constexpr int kChannelList = 1018;
inline constexpr int kInputLabel = 1030;
inline constexpr int kInputValue = 1029;
inline constexpr int kOutputLabel = 1031;
inline constexpr int kOutputValue = 1028;
inline constexpr int kDefaults = 1112;
inline constexpr int kStrips[4] = {1108, 1109, 1110, 1111};
}  // namespace fine_ids

// Color Adjust (template 127).
namespace color_ids {
inline constexpr int kAdjust = 1091;
inline constexpr int kFineAdjust = 1076;
inline constexpr int kDefaults = 1077;
inline constexpr int kLoad = 1078;
inline constexpr int kSave = 1079;
inline constexpr int kStrips[4] = {1095, 1105, 1106, 1107};

// One group of three values (gamma, brightness or contrast).
struct ValueGroup {
    int frame;
    int minLabel;
    int maxLabel;
    int same;
    int labels[3];  // "R :", "G :", "B :"
    int trackbars[3];
    int edits[3];
    int spinners[3];
};
// In the order the page validates them: gamma, brightness, contrast.
inline constexpr ValueGroup kGroups[3] = {
    {1023,
     1036,
     1039,
     1141,
     {1026, 1027, 1028},
     {1151, 1127, 1130},
     {1152, 1128, 1131},
     {1153, 1129, 1132}},
    {1024,
     1038,
     1040,
     1142,
     {1029, 1030, 1031},
     {1148, 1125, 1126},
     {1149, 1118, 1119},
     {1150, 1108, 1109}},
    {1025,
     1037,
     1041,
     1140,
     {1032, 1033, 1034},
     {1122, 1123, 1124},
     {1112, 1113, 1114},
     {1102, 1103, 1104}},
};
inline constexpr int kGammaGroup = 0;
inline constexpr int kBrightnessGroup = 1;
inline constexpr int kContrastGroup = 2;
}  // namespace color_ids

// The template of `id` in `language` (Japanese for 1041, English otherwise);
// null for another id.
const DialogTemplate* AdjustDialogTemplate(DWORD id, LANGID language);
