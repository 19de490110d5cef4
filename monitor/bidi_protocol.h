// The two requests the status monitor and the printer's language monitor
// exchange about a print job, with their schema paths, actions and value
// types. Both sides follow these exactly.
#pragma once

// Job status read: input BIDI_INT (4 bytes, the spooler job ID), action
// "GetAll"; the reply holds exactly the four entries below, each a signed
// 32-bit little-endian integer in the first four bytes of its data block.
inline constexpr char16_t kSchemaJobStatus[] = u"\\Printer.VXJob.VXStatus";
inline constexpr char16_t kActionGetAll[] = u"GetAll";
inline constexpr char16_t kSchemaErrorCode[] = u"\\Printer.VXJob.VXStatus:VXErrorCode";
inline constexpr char16_t kSchemaErrorCodeDetail[] = u"\\Printer.VXJob.VXStatus:VXErrorCodeDetail";
inline constexpr char16_t kSchemaShowButtonType[] = u"\\Printer.VXJob.VXStatus:VXShowButtonType";
inline constexpr char16_t kSchemaButtonResetSW[] = u"\\Printer.VXJob.VXStatus:VXButtonResetSW";

// Button report: input BIDI_INT (4 bytes, the spooler job ID), action "Set";
// only the result code counts.
inline constexpr char16_t kSchemaClickCancelButton[] = u"\\Printer.VXJob:VXClickCancelButton";
inline constexpr char16_t kActionSet[] = u"Set";
