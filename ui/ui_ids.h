// Resource and control ids of the interface driver's templates, and the
// numbers its pages are built around.
#pragma once

#include "platform/win_types.h"

// Dialog templates.
inline constexpr DWORD kDialogAbout = 100;
inline constexpr DWORD kDialogNoSetting = 101;
inline constexpr DWORD kDialogPaper = 110;
inline constexpr DWORD kDialogOptions = 120;
// This dialog and the next have no rows in ui_templates.cpp; UiDialogTemplate passes their ids on
// to AdjustDialogTemplate.
inline constexpr DWORD kDialogFineAdjust = 125;
inline constexpr DWORD kDialogColorAdjust = 127;

// Icons and pictures (type 2000: complete bitmap files).
inline constexpr DWORD kIconLandscape = 104;
// The Paper template names its icons by the literal texts "#105" and "#104", so a change to either
// number has to be made there too.
inline constexpr DWORD kIconPortrait = 105;
inline constexpr DWORD kPictureResourceType = 2000;
inline constexpr DWORD kPictureGaugeEnabled = 120;
inline constexpr DWORD kPictureGaugeDisabled = 121;
inline constexpr DWORD kUiGammaResourceId = 116;

// Strings.
inline constexpr int kStringNoSetting = 500;
inline constexpr int kStringStandardBin = 175;
// Shares the number 2000 with kPictureResourceType without conflict, one being a string id and the
// other a resource type.
inline constexpr int kStringInvalidDevMode = 2000;
inline constexpr int kStringInvalidOrientation = 2001;
inline constexpr int kStringInvalidScale = 2002;
inline constexpr int kStringInvalidCopies = 2003;
inline constexpr int kStringInvalidResolution = 2004;

// About (100).
namespace about {
inline constexpr int kTitle = 1029;
inline constexpr int kInterfaceLine = 1016;
inline constexpr int kRenderLine = 1017;
inline constexpr int kExtraDllLine = 1018;
// Has the same rectangle as kExtraDllLine in the About template, so both lines showing text at
// once would overlap.
inline constexpr int kMonitorDllLine = 1019;
inline constexpr int kStatusMonitorLine = 1070;
}  // namespace about

// No setting (101).
inline constexpr int kNoSettingText = 1100;

// Paper (110).
namespace paper {
// Control ids are unique within one dialog only: 1000 is also the sharpness list on the Options
// page, and 1002 is both kLandscape and kConversionList. A lookup has to start from the right
// page.
inline constexpr int kPaperList = 1000;
inline constexpr int kPortrait = 1001;
inline constexpr int kLandscape = 1002;
inline constexpr int kAbout = 1003;
inline constexpr int kCopiesEdit = 1004;
inline constexpr int kScaleEdit = 1005;
// The spinners are numbered in the opposite order to their edits: copies pairs 1004 with 1009,
// scaling 1005 with 1008. No fixed offset leads from one to the other.
inline constexpr int kScaleSpinner = 1008;
inline constexpr int kCopiesSpinner = 1009;
inline constexpr int kPrintPixels = 1039;
// Its text is a template, "(1-%d)", that takes the upper limit, while kScaleRange carries the
// fixed text "(25-400)".
inline constexpr int kCopiesRange = 1038;
inline constexpr int kPrintSize = 1051;
inline constexpr int kUpperPages = 1032;
inline constexpr int kLowerPages = 1034;
inline constexpr int kRemainGroup = 1036;
inline constexpr int kUpperGauge = 1037;
inline constexpr int kLowerGauge = 1045;
inline constexpr int kAcceptSingle = 1083;
inline constexpr int kPaperLabel = 1015;
inline constexpr int kPrintPixelsLabel = 1020;
inline constexpr int kPrintSizeLabel = 1050;
inline constexpr int kOrientationLabel = 1018;
inline constexpr int kOutputPlaceLabel = 1021;
inline constexpr int kOutputPlaceList = 1076;
inline constexpr int kCopiesLabel = 1016;
inline constexpr int kScaleLabel = 1017;
inline constexpr int kPercentLabel = 1019;
inline constexpr int kScaleRange = 1025;
inline constexpr int kGaugeZeroLabel = 1040;
inline constexpr int kGaugeFullLabel = 1041;
inline constexpr int kUpperZeroTick = 1042;
inline constexpr int kUpperHalfTick = 1043;
inline constexpr int kUpperFullTick = 1044;
inline constexpr int kUpperPrinterLabel = 1073;
inline constexpr int kGaugeHalfLabel = 1033;
inline constexpr int kLowerZeroTick = 1075;
inline constexpr int kLowerHalfTick = 1046;
inline constexpr int kLowerFullTick = 1048;
inline constexpr int kLowerPrinterLabel = 1074;
inline constexpr int kContinuousPrint = 1090;
}  // namespace paper

// Options (120).
namespace options {
inline constexpr int kSharpnessList = 1000;
inline constexpr int kConversionList = 1002;
inline constexpr int kColorMatching = 1036;
inline constexpr int kColorCorrection = 1056;
inline constexpr int kRedEdit = 1058;
// The step from edit to spinner is 2 for red but 1 for green and blue, so address these by name.
// The sliders do run in sequence, 1066 to 1068.
inline constexpr int kRedSpinner = 1060;
inline constexpr int kGreenEdit = 1061;
inline constexpr int kGreenSpinner = 1062;
inline constexpr int kBlueEdit = 1064;
inline constexpr int kBlueSpinner = 1065;
inline constexpr int kRedSlider = 1066;
inline constexpr int kGreenSlider = 1067;
inline constexpr int kBlueSlider = 1068;
inline constexpr int kPrintFinish = 1073;
inline constexpr int kSpeedList = 1079;
inline constexpr int kFinishList = 1082;
inline constexpr int kDefaults = 1055;
inline constexpr int kFirstSharpnessString = 165;
// Eight strings from 165 end at 172; an eleventh would run into kStringStandardBin at 175.
inline constexpr int kSharpnessCount = 8;
inline constexpr int kFirstConversionString = 160;
inline constexpr int kConversionCount = 2;
inline constexpr int kMatteString = 241;
inline constexpr int kFirstSpeedString = 150;
inline constexpr int kLastSpeed = 2;
}  // namespace options
