/*
 * Looks up texts by resource id in the interface language and feeds them, with a caption from the
 * module's file name, to message boxes.
 */
#include "uninstall/program_texts.h"

#include <filesystem>

#include "platform/text/utf16.h"
#include "platform/window/framework.h"
#include "platform/window/message_box.h"
#include "platform/window/string_resource.h"

std::u16string ProgramText(DWORD id) {
    // An id without a text gives an empty string, not a failure.
    return LoadStringW(InstanceModule(), id, UserInterfaceLanguage()).value_or(u"");
}

std::u16string ProgramCaption() {
    std::filesystem::path path;
    if (!GetModuleFilePath(InstanceModule(), path)) return u"Purge47";
    return Utf8ToUtf16(path.stem().string());
}

int ShowProgramMessage(HWND owner, DWORD textId, UINT type) {
    return MessageBoxW(owner, ProgramText(textId).c_str(), ProgramCaption().c_str(), type);
}
