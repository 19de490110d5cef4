// svr47 calibration: writes the synthetic set of the printer's data files
// into a folder, each file replaced atomically.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files/output_file.h"
#include "tools/command.h"
#include "tools/synthetic_calibration.h"
#include "tools/usage_error.h"

namespace {

// Success needs all three steps: open, write and commit. A failed open skips both branches and
// keeps the message Open supplied; a failed write never reaches Commit.
bool WriteFileAtomically(const std::filesystem::path& target, const std::string& bytes,
                         std::string& error) {
    auto file = OutputFile::Open(target.string(), error);
    // WriteAll gets no error string, so its reason is taken from errno at once, before another
    // call can change it.
    if (file && !file->WriteAll(bytes.data(), bytes.size()))
        error = std::strerror(errno);
    else if (file && file->Commit(error))
        return true;
    return false;
}

int RunCalibration(int argc, char** argv) {
    CLI::App app{
        "Writes a synthetic, deterministic set of the printer's data files (colour table, "
        "effect parameter files, overcoat pattern)."};
    app.name(argv[0]);
    std::filesystem::path out;
    std::uint32_t seed = kDefaultCalibrationSeed;
    app.add_option("--out", out, "folder to write the files into (created when missing)")
        ->required();
    app.add_option("--seed", seed, "seed of the values")->capture_default_str();
    SVR47_PARSE(app, argc, argv)

    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    // An existing folder is not an error for create_directories, so its return value is no guide.
    // The error code and the folder test decide instead, and the second also catches a path that
    // is not a folder.
    if (ec || !std::filesystem::is_directory(out)) {
        std::fprintf(stderr, "svr47 calibration: cannot use folder %s: %s\n", out.c_str(),
                     ec ? ec.message().c_str() : "not a folder");
        return 1;
    }
    // The first failure ends the run with 1; files already committed stay in the folder, so it may
    // then hold a mix of new and older files.
    for (const auto& file : SyntheticCalibration(seed)) {
        const auto path = out / file.name;
        std::string error;
        if (!WriteFileAtomically(path, file.bytes, error)) {
            std::fprintf(stderr, "svr47 calibration: cannot write %s: %s\n", path.c_str(),
                         error.c_str());
            return 1;
        }
        std::printf("wrote %s (%zu bytes)\n", path.c_str(), file.bytes.size());
    }
    return 0;
}

}  // namespace

SVR47_COMMAND("calibration", "write a synthetic set of the printer's data files", RunCalibration);
