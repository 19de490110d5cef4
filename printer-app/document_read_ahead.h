// The photo of a printer's next job read while the job before it prints, so
// that a queue of photo jobs goes at the pace of the driver, not of reading
// and printing in turn. The next job's photo is read the way the job before
// reads its own (a batch of photos shares its settings); the next job takes
// it only when it reads its document the same way, from the same file,
// unchanged since. One photo at most is read ahead for each printer, of the
// size its paper needs.
#pragma once

#include <future>
#include <map>
#include <mutex>
#include <string>

#include "printhost/photo_loader.h"

class DocumentReadAhead {
  public:
    DocumentReadAhead() = default;
    // Waits for the reads still under way.
    ~DocumentReadAhead();
    DocumentReadAhead(const DocumentReadAhead&) = delete;
    DocumentReadAhead& operator=(const DocumentReadAhead&) = delete;

    // Starts reading `file`, the document of job `jobId` of the printer, as
    // `reading` says; what was read ahead for the printer before is dropped.
    void Start(int printerId, int jobId, const std::string& file, const PhotoReading& reading);
    // The photo read ahead for the job, when it was read from `file` as
    // `reading` says and the file is unchanged (waiting for the read to end);
    // false otherwise, and the job reads its document itself.
    bool Take(int printerId, int jobId, const std::string& file, const PhotoReading& reading,
              RgbPicture& photo, PhotoDetails& details);

    // What a photo read ahead was read from, for the check at its job.
    struct FileStamp {
        unsigned long long device = 0, inode = 0, size = 0;
        long long modifiedSeconds = 0, modifiedNanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };

  private:
    struct Photo {
        bool read = false;
        RgbPicture picture;
        PhotoDetails details;
    };
    struct Read {
        int jobId = 0;
        std::string file;
        FileStamp stamp;
        PhotoReading reading;
        std::future<Photo> photo;
    };

    std::mutex mutex_;
    std::map<int, Read> reads_;  // by printer id
};
