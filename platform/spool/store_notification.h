// The local spool store's change notification: an inotify watch on the
// journal folder, whose new lines are the changes. A journal folder that is
// removed or moved away is watched again once it is back; meanwhile the
// store's folder is watched for its return. Either way the waiter hears
// that it lost changes and looks at the store itself.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/spool/spool.h"

// Null, with the words in `error`, when nothing of the store can be watched.
std::unique_ptr<ChangeNotification> WatchStoreChanges(const std::filesystem::path& root,
                                                      DWORD filter, bool jobStatus,
                                                      std::string& error);
