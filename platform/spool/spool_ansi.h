// The spooler's printer, driver and monitor administration in the ANSI forms
// the uninstaller calls (narrow names are UTF-8 on this platform). They
// forward to the process-wide spooler (spool.h) and report failures through
// the thread's last error. Only the local server exists: a server name must
// be null; an environment must be null (the current one) or name it.
#pragma once

#include "platform/spool/spool.h"
#include "platform/system/win32_errors.h"

inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
inline constexpr DWORD PRINTER_ALL_ACCESS = 0x000F000C;
inline constexpr DWORD DPD_DELETE_UNUSED_FILES = 0x00000001;
inline constexpr DWORD DPD_DELETE_SPECIFIC_VERSION = 0x00000002;
inline constexpr DWORD DPD_DELETE_ALL_FILES = 0x00000004;
inline constexpr char kCurrentEnvironment[] = "Windows NT x86";

// Level-2 printer information in narrow text. The settings record is not
// carried in this form (pDevMode is null).
struct PRINTER_INFO_2A {
    char* pServerName;
    char* pPrinterName;
    char* pShareName;
    char* pPortName;
    char* pDriverName;
    char* pComment;
    char* pLocation;
    PVOID pDevMode;
    char* pSepFile;
    char* pPrintProcessor;
    char* pDatatype;
    char* pParameters;
    PVOID pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

struct PRINTER_DEFAULTSA {
    char* pDatatype;
    PVOID pDevMode;
    DWORD DesiredAccess;
};

// Local printers at level 2, the two-call form: with a buffer too small
// (or none) it fails with ERROR_INSUFFICIENT_BUFFER and `needed` set.
BOOL EnumPrintersA(DWORD flags, const char* name, DWORD level, BYTE* buffer, DWORD size,
                   DWORD* needed, DWORD* returned);
BOOL OpenPrinterA(const char* name, HANDLE* printer, const PRINTER_DEFAULTSA* defaults);
// Deletes the printer behind an open handle (with its queued jobs); the
// handle stays to be closed.
BOOL DeletePrinter(HANDLE printer);
// With DPD_DELETE_SPECIFIC_VERSION only `version` goes; the driver's files
// are never touched here.
BOOL DeletePrinterDriverExA(const char* server, const char* environment, const char* driver,
                            DWORD flags, DWORD version);
BOOL DeleteMonitorA(const char* server, const char* environment, const char* monitor);
