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

#include "tools/command.h"
#include "tools/synthetic_calibration.h"

namespace {

// Writes the bytes to a temporary file beside the target and renames it over
// the target, so that a reader never sees a half-written file. On failure the
// message names the cause and nothing is left behind.
bool WriteFileAtomically(const std::filesystem::path& target, const std::string& bytes,
                         std::string& error) {
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bool ok = done == bytes.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    if (!ok) error = std::strerror(errno);
    if (close(fd) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = std::strerror(errno);
    }
    if (!ok) unlink(temporary.c_str());
    return ok;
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
    CLI11_PARSE(app, argc, argv);

    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec || !std::filesystem::is_directory(out)) {
        std::fprintf(stderr, "svr47 calibration: cannot use folder %s: %s\n", out.c_str(),
                     ec ? ec.message().c_str() : "not a folder");
        return 1;
    }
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
