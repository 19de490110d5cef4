// What the spooler, GDI and the common property sheet UI hand a printer
// interface driver: the headers of its property sheets, the job check's
// record, driver information for driver events, and the codes of its calls.
#pragma once

#include "platform/devmodew.h"
#include "platform/win_types.h"

// fMode flags of the document property calls.
inline constexpr DWORD DM_UPDATE = 1;
inline constexpr DWORD DM_COPY = 2;
inline constexpr DWORD DM_PROMPT = 4;
inline constexpr DWORD DM_MODIFY = 8;
inline constexpr DWORD DM_IN_BUFFER = DM_MODIFY;
inline constexpr DWORD DM_OUT_BUFFER = DM_COPY;
inline constexpr DWORD DM_NOPERMISSION = 0x20;

struct DOCUMENTPROPERTYHEADER {
    WORD cbSize;
    WORD Reserved;
    HANDLE hPrinter;
    const WCHAR* pszPrinterName;
    DEVMODEW* pdmIn;
    DEVMODEW* pdmOut;
    DWORD cbOut;
    DWORD fMode;
};

inline constexpr WORD DPS_NOPERMISSION = 0x0001;
struct DEVICEPROPERTYHEADER {
    WORD cbSize;
    WORD Flags;
    HANDLE hPrinter;
    const WCHAR* pszPrinterName;
};

struct DEVQUERYPRINT_INFO {
    WORD cbSize;
    WORD Level;
    HANDLE hPrinter;
    DEVMODEW* pDevMode;
    WCHAR* pszErrorStr;
    DWORD cchErrorStr;
    DWORD cchNeeded;
};

// DrvConvertDevMode modes.
inline constexpr DWORD CDM_CONVERT = 1;
inline constexpr DWORD CDM_CONVERT351 = 2;
inline constexpr DWORD CDM_DRIVER_DEFAULT = 4;

// DrvDriverEvent.
inline constexpr DWORD DRIVER_EVENT_INITIALIZE = 1;
inline constexpr DWORD DRIVER_EVENT_DELETE = 2;
struct DRIVER_INFO_1W {
    WCHAR* pName;
};
struct DRIVER_INFO_2W {
    DWORD cVersion;
    WCHAR* pName;
    WCHAR* pEnvironment;
    WCHAR* pDriverPath;
    WCHAR* pDataFile;
    WCHAR* pConfigFile;
};
struct DRIVER_INFO_3W {
    DWORD cVersion;
    WCHAR* pName;
    WCHAR* pEnvironment;
    WCHAR* pDriverPath;
    WCHAR* pDataFile;
    WCHAR* pConfigFile;
    WCHAR* pHelpFile;
    WCHAR* pDependentFiles;
    WCHAR* pMonitorName;
    WCHAR* pDefaultDataType;
};

// DrvDeviceCapabilities codes.
enum DeviceCapability : WORD {
    DC_FIELDS = 1,
    DC_PAPERS = 2,
    DC_PAPERSIZE = 3,
    DC_MINEXTENT = 4,
    DC_MAXEXTENT = 5,
    DC_BINS = 6,
    DC_DUPLEX = 7,
    DC_SIZE = 8,
    DC_EXTRA = 9,
    DC_VERSION = 10,
    DC_DRIVER = 11,
    DC_BINNAMES = 12,
    DC_ENUMRESOLUTIONS = 13,
    DC_FILEDEPENDENCIES = 14,
    DC_TRUETYPE = 15,
    DC_PAPERNAMES = 16,
    DC_ORIENTATION = 17,
    DC_COPIES = 18,
    DC_COLLATE = 22,
    DC_MANUFACTURER = 23,
    DC_PERSONALITY = 25,
    DC_MEDIAREADY = 29,
    DC_STAPLE = 30,
    DC_COLORDEVICE = 32,
    DC_NUP = 33,
};
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFF;
