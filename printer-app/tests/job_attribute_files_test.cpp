// The job attribute files of the spool across a kill in the middle of a
// save: a file cut short is put back as the last whole save left it.
#include "printer-app/job_attribute_files.h"

#include <cups/ipp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAttributes(const fs::path& path, int copies) {
    ipp_t* message = ippNew();
    ippAddString(message, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, "long-1");
    ippAddInteger(message, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", copies);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ippWriteFile(fd, message);
    close(fd);
    ippDelete(message);
}

TEST(JobAttributeFiles, AFileCutShortByAKillIsPutBackWhole) {
    const fs::path spool = fs::temp_directory_path() / ("attr-files-" + std::to_string(getpid()));
    fs::remove_all(spool);
    fs::create_directories(spool);
    const fs::path cut = spool / "p00002j000000001-long-1.ipp";
    const fs::path changed = spool / "p00002j000000002-long-2.ipp";
    const fs::path gone = spool / "p00002j000000003-long-3.ipp";
    for (const fs::path& file : {cut, changed, gone}) WriteAttributes(file, 8);
    KeepJobAttributeFiles(spool);
    const std::string whole = Read(cut);

    // The next save: one file changed, one job ended, and a kill cut one short.
    WriteAttributes(changed, 3);
    const std::string changedWhole = Read(changed);
    fs::remove(gone);
    KeepJobAttributeFiles(spool);
    fs::resize_file(cut, whole.size() / 2);
    std::ofstream(spool / "p00002j000000004-new.ipp") << "";  // made after the last save

    MendJobAttributeFiles(spool);
    EXPECT_EQ(Read(cut), whole);
    EXPECT_EQ(Read(changed), changedWhole);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(Read(spool / "p00002j000000004-new.ipp"), "") << "nothing to put back";
    fs::remove_all(spool);
}

}  // namespace
