// The files one `svr47 print` job writes: its output, its previews and its
// proofs. Before the job starts, no two of them and none of them and a photo
// may be one file; while it runs they are written under temporary names;
// once the print is complete they are committed together, and a job that
// fails or is killed commits none of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files/output_file.h"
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

    // Whether a picture may be written at `path`: it is no photo and no file
    // the job writes already (a link can lead there where no name showed
    // it). Says why not.
    bool MayWrite(const std::string& option, const std::string& path) const;
    // Takes a file of the job; `committed` is said once it is committed.
    OutputFile& Add(const std::string& option, const std::string& path,
                    std::unique_ptr<OutputFile> file, const std::string& committed = "");
    // Commits every file as one step and says what was committed and what
    // could not be. False when one could not be.
    bool CommitAll();

  private:
    struct File {
        std::string option;
        std::string path;
        std::unique_ptr<OutputFile> output;
        std::string committed;
    };
    const std::vector<std::string>& photos_;
    std::vector<File> files_;
};
