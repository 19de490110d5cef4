// What the hot folder does with the files in it (hot_folder.h): a photo's
// format by its first bytes, its copy into the spool, and its move into
// done/ or failed/ without replacing anything there. Every file is reached
// from the folder's open descriptor and never through a link.
#pragma once

#include <filesystem>
#include <string>

inline constexpr char kDoneFolder[] = "done";
inline constexpr char kFailedFolder[] = "failed";

// The format of the photo `fd` holds, by its first bytes; null for none.
const char* SniffFormat(int fd);
// Why the open folder may not be used now; empty when it may.
std::string OpenFolderProblem(int fd, const std::string& folder);
// A sub-folder of the hot folder (done, failed), made when missing; never a
// link. -1 when it cannot be had.
int OpenSubFolder(int folder, const char* name);
// Moves `name` of `folder` into its sub-folder without replacing anything
// there; the name it took (NAME-2.EXT when NAME.EXT is taken), or empty when
// it could not move.
std::string MoveInto(int folder, const std::string& name, int sub);
// Moves the photo to failed/ with NAME.txt beside it saying why.
void MoveToFailed(int folder, const std::string& name, const std::string& reason);
// Copies the photo into a new file of the spool, synced; its path, or empty.
std::string CopyIntoSpool(int photo, const std::filesystem::path& spool, const char* format);
