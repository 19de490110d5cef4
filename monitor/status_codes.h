// The status codes the job status request reports in VXErrorCode (see
// bidi_protocol.h), and what they mean for whoever shows them: the status
// popup and the printer's state.
#pragma once

enum class StatusCode : int {
    NoError = 2000,
    RibbonNotStandard = 2001,
    RibbonEmpty = 2002,
    PaperEmpty = 2003,
    PaperEnd = 2004,
    RibbonEnd = 2005,
    RibbonNotInstalled = 2006,
    RibbonPaperMismatch = 2007,
    PaperSizeRibbonMismatch = 2008,
    PaperJam = 2009,
    UnitOpen = 2010,
    UnitOpenedWhilePrinting = 2011,
    MechanicalSetPaper = 2012,
    MechanicalPowerCycle = 2013,
    PrinterFaultDetail = 2014,
    PrinterFault = 2015,
    NoResponse = 2016,
    NotConnected = 2017,
    TurnedOff = 2018,
    OverHeat = 2019,
    NoStripBin = 2020,
    RibbonErrorSetPaper = 2021,
    RibbonErrorSetBoth = 2022,
    GeneralFault = 2023,
    QuietFirst = 2024,  // 2024..2026: states without a message
    QuietLast = 2026,
    UnchangedFirst = 2028,  // 2028, 2029: what is shown stays as it is
    UnchangedLast = 2029,
};

// VXShowButtonType: the button the popup shows.
enum class ButtonType : int { None = 0, Cancel = 1, Ok = 2 };

constexpr bool Is(int code, ButtonType type) {
    return code == static_cast<int>(type);
}
constexpr bool Is(int code, StatusCode status) {
    return code == static_cast<int>(status);
}

// The code whose message (a string of the same number) a code shows: its
// own from 2000 to 2026, the general fault's for any other.
constexpr int MessageCode(int code) {
    return code >= static_cast<int>(StatusCode::NoError) &&
                   code <= static_cast<int>(StatusCode::QuietLast)
               ? code
               : static_cast<int>(StatusCode::GeneralFault);
}

// Codes the popup is hidden for: no error, a printer cooling down by itself
// and the states without a message.
constexpr bool HidesPopup(int code) {
    return Is(code, StatusCode::NoError) || Is(code, StatusCode::OverHeat) ||
           (code >= static_cast<int>(StatusCode::QuietFirst) &&
            code <= static_cast<int>(StatusCode::QuietLast));
}

// Codes that leave what is shown (the popup, the printer's state) as it was:
// the printer is busy reporting something transient.
constexpr bool KeepsState(int code) {
    return code >= static_cast<int>(StatusCode::UnchangedFirst) &&
           code <= static_cast<int>(StatusCode::UnchangedLast);
}
