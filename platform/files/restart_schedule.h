// The delete-at-restart schedule: paths whose deletion waits for the next
// restart of the machine, one Windows path a line in the file
// pending-deletions of the system settings folder. This platform never
// restarts the machine; `svr47 admin restart` carries the schedule out.
//
// The restart empties the schedule, so it is only used when it is the
// machine's own: a system settings folder or schedule that is a symbolic
// link, or a schedule that is not a plain file or has a second name, is
// refused (ERROR_ACCESS_DENIED) and never written, read or emptied.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

// Appends a path, making the folder and the schedule when missing;
// ERROR_SUCCESS, or why the schedule was refused or the write failed.
DWORD ScheduleDeletionAtRestart(const std::string& windowsPath);
// Empty when nothing is scheduled or the schedule is refused.
std::vector<std::string> PendingDeletions();

struct RestartDeletion {
    std::string path;
    DWORD result;  // ERROR_SUCCESS, or why the entry could not be removed
};
struct RestartOutcome {
    // Empty, or the schedule file and why it could not be used (nothing was
    // deleted then) or emptied.
    std::string problem;
    std::vector<RestartDeletion> deletions;
};
// What a restart does with the schedule: every scheduled file or link is
// deleted (nothing holds a file at that point, and read-only does not stop
// it) and every scheduled folder removed when it is empty; a path already
// gone counts as done. The schedule is emptied. A missing schedule is an
// empty one.
RestartOutcome CarryOutPendingDeletions();
