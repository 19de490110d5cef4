// The printer application's one driver, for the SVR47D: what the printer
// offers over IPP, and how a job's documents reach the rendering driver
// through the print host.
#pragma once

#include <pappl/pappl.h>

#include <filesystem>

#include "printer-app/document_read_ahead.h"

inline constexpr char kDriverName[] = "svr47d";
inline constexpr char kDriverDescription[] = "TREMONTANE SVR47D";
// The printer's own data stream, as the rendering driver writes it.
inline constexpr char kStreamFormat[] = "application/vnd.tremontane.svr47d";

class DriverSettings;

struct DriverContext {
    std::filesystem::path library;       // the rendering library
    std::filesystem::path stateFolder;   // the server's, with each printer's stored record
    DriverSettings* settings = nullptr;  // the driver's own settings pages
    DocumentReadAhead readAhead;         // the next photo job's document
};

bool Svr47DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                         const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attributes,
                         void* context);
const char* Svr47AutoAdd(const char* deviceInfo, const char* deviceUri, const char* deviceId,
                         void* context);
// Photo files (JPEG, PNG) straight to the printer's stream.
bool PrintPhotoDocument(pappl_job_t* job, pappl_device_t* device, void* context);
// PWG and Apple raster documents kept in the spool to the printer's stream.
bool PrintRasterDocument(pappl_job_t* job, pappl_device_t* device, void* context);
