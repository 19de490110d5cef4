// The delete-at-restart schedule: paths whose deletion waits for the next
// restart of the machine, one Windows path a line in the file
// pending-deletions of the system settings folder. This platform never
// restarts the machine; `svr47 admin restart` carries the schedule out.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

// Appends a path; ERROR_SUCCESS or the error of the failed write.
DWORD ScheduleDeletionAtRestart(const std::string& windowsPath);
std::vector<std::string> PendingDeletions();

struct RestartDeletion {
    std::string path;
    DWORD result;  // ERROR_SUCCESS, or why the entry could not be removed
};
// What a restart does with the schedule: every scheduled file or link is
// deleted (nothing holds a file at that point, and read-only does not stop
// it) and every scheduled folder removed when it is empty; a path already
// gone counts as done. The schedule is emptied.
std::vector<RestartDeletion> CarryOutPendingDeletions();
