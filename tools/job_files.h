// The files one `svr47 print` job writes: its output, its previews and its
// proofs. Before the job starts, no two of them and none of them and a photo
// may be one file; while it runs they are written under temporary names;
// once the print is complete they are committed together, and a job that
// fails or is killed commits none of them.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/files/output_file.h"
#include "platform/win_types.h"
#include "printhost/print_options.h"

namespace print_messages {
// One line on stderr for the person: "svr47 print: MESSAGE".
void Say(const std::string& message);
}  // namespace print_messages

// Refuses, with a message, a job two of whose files could be one file, or
// one of whose files could be a photo, by the names given (the numbered
// names of several previews or proofs included); also standard input read
// twice and standard output written twice. True when refused.
bool RefuseClashingFiles(const PrintOptions& options);

class JobFiles {
  public:
    explicit JobFiles(const std::vector<std::string>& photos) : photos_(photos) {}

    // Takes the print's output.
    OutputFile& AddOutput(const std::string& path, std::unique_ptr<OutputFile> file);
    // Writes a picture (`rgb`: lines of width x 3 bytes, top line first) to
    // be committed with the job; `committed` is said once it is. False with
    // a message when it cannot be written, or may not: it would be a photo
    // or a file the job writes already (a link can lead there where no name
    // showed it).
    bool AddPicture(const std::string& option, const std::string& path, int width, int height,
                    std::span<const BYTE> rgb, const std::string& committed = "");
    // Commits every file as one step and says what was committed and what
    // could not be. False when one could not be.
    bool CommitAll();

  private:
    bool MayWrite(const std::string& option, const std::string& path) const;

    struct File {
        std::string option;
        std::string path;
        std::unique_ptr<OutputFile> output;
        std::string committed;
    };
    const std::vector<std::string>& photos_;
    std::vector<File> files_;
};
