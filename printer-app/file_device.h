// The printer application's file device, `file://PATH[?ext=EXT]`: what the
// printer would receive, written where a person can look at it.
//
// A folder receives one new file per job, "NNNNN-NAME.EXT" (the job id,
// zero-padded, and the job name made safe for a file name; "prn" unless the
// URI names another extension). The file is created new while the job
// prints, under a hidden name (".NNNNN-NAME.EXT.PID.N.part"), and takes its
// name only when the job ends with a print; a job that ends without one
// leaves nothing, and the part a killed server left is removed at the next
// start. Nothing is ever followed through a symbolic link or written over:
// every file is created with O_CREAT|O_EXCL|O_NOFOLLOW inside the folder
// (openat), renamed without replacing (renameat2 RENAME_NOREPLACE; another
// name is taken when the name exists), and the folder itself is opened with
// O_NOFOLLOW. A folder that is not the server's user's own, or that other
// users may write to, is refused: its jobs end with a message saying why,
// which the log shows too.
//
// Any other path is written as before (a character device such as a printer
// port, or a file the print data is appended to), opened with O_NOFOLLOW.
#pragma once

#include <pappl/pappl.h>

#include <string>

// Registers the scheme "file" with the framework; the framework asks for it
// when it sets up its own schemes (see pappl_overrides.cpp).
void AddFileDeviceScheme();

// Why the file device cannot take (or did not take) the print data: a
// refused folder or a failed write. Empty for a device that is fine and for
// every device that is not a file device.
std::string FileDeviceProblem(pappl_device_t* device);

// Removes the files of the jobs still printing, which never get their name:
// for a server that ends now.
void DiscardUnfinishedFiles();

// The file a job's print data goes to in a folder, without the folder:
// "00012-photo.jpg.prn" for job 12 named "photo.jpg" (0: no job).
std::string JobFileName(int jobId, const std::string& jobName, const std::string& extension);
