// Where the application takes over parts of PAPPL 1.3.1 that are at fault.
//
// PAPPL calls these functions of its own through the dynamic symbol table
// (its internal calls go through the PLT, and the job thread's start routine
// is read from the GOT), so the program's own definitions of the same names,
// exported from the executable, are the ones that run. Each one is a thin
// door into the application's code, which calls PAPPL's own function (found
// with dlsym(RTLD_NEXT)) where the original behaviour is still wanted.
//
// The names and signatures are PAPPL 1.3.1's (Debian 1.3.1); the build
// warns when another version is found.
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "printer-app/current_job.h"
#include "printer-app/file_device.h"

namespace {

// PAPPL's own definition of `name`.
template <typename Function>
Function Original(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        std::fprintf(stderr,
                     "svr47-printer-app: PAPPL has no %s: not the PAPPL 1.3 it was built for\n",
                     name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

using JobProcess = void* (*)(pappl_job_t*);
using CopyDocumentData = void (*)(pappl_client_t*, pappl_job_t*);

bool IsStreamedRaster(const char* format) {
    return format &&
           (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
}

}  // namespace

extern "C" {

// PAPPL's file device follows a link planted where a job's file goes and
// writes over it, names the file after the job alone (two jobs of one name
// leave one file) and leaves an empty file behind for a job that failed. The
// application's own file device takes the scheme's place: PAPPL sets up its
// schemes by calling this function first.
void _papplDeviceAddFileScheme() {
    AddFileDeviceScheme();
}

// The thread PAPPL starts for a job.
void* _papplJobProcess(pappl_job_t* job) {
    static const auto original = Original<JobProcess>("_papplJobProcess");
    CurrentJobScope scope(job);
    return original(job);
}

// A job's document as it arrives; a raster document is printed as it arrives,
// in the client's thread.
void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job) {
    static const auto original = Original<CopyDocumentData>("_papplJobCopyDocumentData");
    if (!IsStreamedRaster(papplJobGetFormat(job))) return original(client, job);
    CurrentJobScope scope(job);
    original(client, job);
}

}  // extern "C"
