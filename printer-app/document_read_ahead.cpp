/*
 * Reads a printer's next photo on a thread of its own and hands it over when the job asking would
 * have read the same picture. Start fills the printer's slot; Take empties it, waits for the read
 * and compares file, stamp, reading and page. The mutex guards the map and is not held during a
 * wait.
 */
#include "printer-app/document_read_ahead.h"

#include <sys/stat.h>

#include <new>
#include <optional>
#include <utility>

namespace {

std::optional<DocumentReadAhead::FileStamp> StampOf(const std::string& file) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return std::nullopt;
    return DocumentReadAhead::FileStamp{
        static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
        static_cast<unsigned long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
        static_cast<long long>(info.st_mtim.tv_nsec)};
}

bool SameNeed(const PageNeed& a, const PageNeed& b) {
    return a.width == b.width && a.height == b.height && a.fit == b.fit &&
           a.scalePercent == b.scalePercent && a.eitherWay == b.eitherWay;
}

// A photo drawn onto its page when it was read ahead is taken only when the
// job would draw it onto the same page.
bool SamePage(const PhotoDetails& details, const PhotoReading& reading) {
    // A photo not yet drawn onto a page suits whatever page the job has.
    if (!details.onPage) return true;
    const PageLayout& had = details.layout;
    PageLayout wanted;
    if (!reading.onPage || !reading.onPage(had.photoWidth, had.photoHeight, wanted)) return false;
    return had == wanted;
}

// onPage is a function and cannot be compared; SamePage compares the layout it gives instead.
bool SameReading(const PhotoReading& a, const PhotoReading& b) {
    return a.colour.intent == b.colour.intent &&
           a.colour.assignedProfile == b.colour.assignedProfile &&
           a.colour.managed == b.colour.managed && SameNeed(a.need, b.need);
}

}  // namespace

DocumentReadAhead::~DocumentReadAhead() {
    for (auto& [printer, read] : reads_) {
        if (read.photo.valid()) read.photo.wait();
    }
}

void DocumentReadAhead::Start(int printerId, int jobId, const std::string& file,
                              const PhotoReading& reading) {
    // Taken before the read begins, so that a file changed during the read no longer matches in
    // Take.
    std::optional<FileStamp> stamp = StampOf(file);
    if (!stamp) return;
    // Declared before the lock and so destroyed after it is released: a future from std::async
    // waits for its thread in its destructor, which under the lock would hold up every Take.
    Read dropped;
    std::lock_guard lock(mutex_);
    Read& read = reads_[printerId];
    dropped = std::move(read);  // its read ends, unwaited for, while this one starts
    read = Read{jobId, file, *stamp, reading, {}};
    try {
        read.photo = std::async(std::launch::async, [file, reading] {
            Photo photo;
            std::string error;
            try {
                photo.read = LoadPhotoPage(file, 0, reading, photo.picture, photo.details, error);
            } catch (const std::bad_alloc&) {
                // Otherwise the exception would come out of get() in the job's thread; as a failed
                // read it makes Take return false.
                photo.read = false;
            }
            return photo;
        });
    } catch (const std::system_error&) {  // no thread to be had: the job reads it
        reads_.erase(printerId);
    }
}

bool DocumentReadAhead::Take(int printerId, int jobId, const std::string& file,
                             const PhotoReading& reading, RgbPicture& photo,
                             PhotoDetails& details) {
    Read read;
    {
        std::lock_guard lock(mutex_);
        auto it = reads_.find(printerId);
        // Another job's photo stays in its slot.
        if (it == reads_.end() || it->second.jobId != jobId) return false;
        read = std::move(it->second);
        reads_.erase(it);
    }
    if (!read.photo.valid()) return false;
    Photo taken = read.photo.get();
    if (!taken.read || read.file != file || !SameReading(read.reading, reading) ||
        StampOf(file) != read.stamp || !SamePage(taken.details, reading)) {
        return false;
    }
    photo = std::move(taken.picture);
    details = std::move(taken.details);
    return true;
}
