/*
 * Checks the kind of system before anything is removed, then runs the remover and turns its
 * failure kind and changed flag into one printed text and an exit code. One remover serves all the
 * steps, because the state its run leaves behind picks the text.
 */
#include "uninstall/unattended.h"

#include "platform/text/utf16.h"
#include "uninstall/os_kind.h"
#include "uninstall/printer_remover.h"
#include "uninstall/program_texts.h"
#include "uninstall/uninstall_resources.h"

namespace {

void Print(std::FILE* out, DWORD textId) {
    std::fprintf(out, "%s\n", Utf16ToUtf8(ProgramText(textId)).c_str());
}

}  // namespace

int RunUnattended(RestartChoice restart, std::FILE* out) {
    CPrinterRemover remover;
    int kind = remover.GetOsKind();
    if (kind != kOsWindows2000 && kind != kOsWindowsNt) {
        Print(out, kStringOsNotSupported);
        return 1;
    }
    if (!remover.Uninstall(0)) {
        bool queued = remover.FailureKind() == kRunJobsQueued;
        Print(out, queued ? kStringJobsQueued : kStringFailed);
        return queued ? 2 : 1;
    }
    Print(out, remover.Changed() ? kStringCompletedRestart : kStringCompleted);
    // A refused restart adds a line but keeps exit code 0, since the uninstall itself succeeded.
    if (remover.Changed() && restart == RestartChoice::Yes &&
        !remover.RestartWindows(kRestartFlags, kRestartReason)) {
        std::fprintf(out, "The restart could not be requested.\n");
    }
    return 0;
}
