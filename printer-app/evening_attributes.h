// The printer attributes of an evening of prints over IPP:
// `svr47-hot-folder` (text, the folder's absolute path; empty for none)
// and `svr47-pair-seconds` (integer 0..3600, 0 off). The owner sets them
// with Set-Printer-Attributes, which PAPPL 1.3 refuses for attributes it
// does not know: they are taken out of the request and stored before PAPPL
// sees the rest. Get-Printer-Attributes reports them.
#pragma once

#include <pappl/pappl.h>

#include <string>

inline constexpr char kHotFolderAttribute[] = "svr47-hot-folder";
inline constexpr char kPairSecondsAttribute[] = "svr47-pair-seconds";

// For a Set-Printer-Attributes of the owner: checks and stores the
// attributes and removes them from the request. False when it answered the
// request itself (a value refused, or not stored).
bool TakeEveningAttributes(pappl_client_t* client);

// Checks and stores a printer's settings as the web page and IPP give them
// (`folder` empty for none); false with `error`, and nothing changed.
bool SetEveningSettings(int printerId, const std::string& folder, int pairSeconds,
                        std::string& error);

void AddEveningAttributes(ipp_t* response, int printerId);
