// The open and save file dialogs. Each is a modal dialog with the title, a
// file name field (control 1152), the list of filters (control 1136), OK and
// Cancel, answered by whoever fills the name and presses OK (a person through
// the "file" control request, a test through the window layer) or presses
// Cancel. A host may answer instead (SetFileDialogAnswer): the dialog is then
// never shown. Every dialog is traced ("filedialog kind= title= filter=
// file=") with its answer ("filedialog answer=<path>" or "filedialog
// cancel").
//
// OK with an empty name does nothing; a name without an extension gets the
// default extension; the open dialog with OFN_FILEMUSTEXIST refuses a
// missing file and the save dialog with OFN_OVERWRITEPROMPT asks before it
// takes an existing one (message boxes, so the dialog stays when refused).
#pragma once

#include <functional>
#include <string>

#include "platform/window/window.h"

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

inline constexpr int kFileNameFieldId = 1152;
inline constexpr int kFileFilterListId = 1136;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// The filter is pairs of NUL-terminated texts (description, pattern) ended
// by an empty text; lpstrFile holds the initial name and receives the chosen
// path (nMaxFile characters with the NUL).
struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    const WCHAR* lpstrFilter;
    DWORD nFilterIndex;
    WCHAR* lpstrFile;
    DWORD nMaxFile;
    const WCHAR* lpstrInitialDir;
    const WCHAR* lpstrTitle;
    DWORD Flags;
    const WCHAR* lpstrDefExt;
};

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
    FileDialogKind kind;
    std::u16string title;
    std::u16string initialFile;
};
// True when the host answers: `path` is the chosen file, or empty for Cancel.
// False lets the dialog show.
using FileDialogAnswer = std::function<bool(const FileDialogRequest&, std::u16string& path)>;
void SetFileDialogAnswer(FileDialogAnswer answer);

// TRUE with the chosen path in lpstrFile; FALSE for Cancel (CommDlgExtendedError
// 0) or a path longer than the buffer (FNERR_BUFFERTOOSMALL).
BOOL GetOpenFileNameW(OPENFILENAMEW* request);
BOOL GetSaveFileNameW(OPENFILENAMEW* request);
DWORD CommDlgExtendedError();

// Answers the front-most file dialog titled `title` with `path` as a person
// would: the name is typed and OK pressed. False when there is none.
bool AnswerFileDialog(const std::u16string& title, const std::u16string& path);
