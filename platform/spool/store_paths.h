// Where the local spool store lives: SVR47_ROOT, else $XDG_DATA_HOME/svr47,
// else ~/.local/share/svr47. The store's folder holds the spool file, the
// change journal, the printers' status channels and the registry folder of
// the machine keys.
#pragma once

#include <filesystem>

std::filesystem::path SpoolStoreRoot();
// Machine registry keys kept by the store (one folder per key).
std::filesystem::path RegistryFolder(const std::filesystem::path& root);
