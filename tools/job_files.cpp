/*
 * Keeps the files of one print job apart and writes them out together. RefuseClashingFiles
 * compares the names given before printing starts, and MayWrite checks again as each picture is
 * added. The output and the pictures wait in files_, in the order added, until CommitAll passes
 * them on as one group. Mind the opposite senses: true from RefuseClashingFiles stops the job,
 * while true from AddPicture means success.
 */
#include "tools/job_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/png/png_writer.h"
#include "printhost/photo_loader.h"
#include "tools/output_names.h"

namespace print_messages {
void Say(const std::string& message) {
    std::fprintf(stderr, "svr47 print: %s\n", message.c_str());
}
}  // namespace print_messages

namespace {

using print_messages::Say;

constexpr char kOutputOption[] = "-o";

// A file of the job as the person named it; `numbered` when several pages
// number it NAME-1.EXT, NAME-2.EXT, ...
struct NamedFile {
    std::string option;
    std::string path;
    bool numbered = false;
};

std::string Describe(const std::string& option, const std::string& path) {
    return option == kOutputOption ? "the output" : option + " " + path;
}

// Says the reason itself when it returns true, so callers only have to stop.
bool RefusedAsPhoto(const std::string& option, const std::string& path,
                    const std::vector<std::string>& photos) {
    auto photo = SameFileAsInput(path, photos);
    if (!photo) return false;
    Say(option + " " + path +
        (*photo == kStandardInput ? " is standard input" : " is the photo " + *photo) +
        ": refused");
    return true;
}

// Why `first` and `second` could write one file, or nothing.
std::optional<std::string> Clash(const NamedFile& first, const NamedFile& second) {
    // Equal plain names clash even when both files are numbered, because a job with a single
    // picture writes the plain name.
    if (SameOutputFile(first.path, second.path) ||
        (first.numbered && second.numbered && SameNumbering(first.path, second.path))) {
        return second.option + " " + second.path + " is also " + Describe(first.option, first.path);
    }
    // Either file may be the one that numbers, so both directions are tried. With --preview p.png
    // and the output p-2.png, the second preview would land on the output. The number of pages is
    // not known yet, so a possible clash is enough to refuse.
    for (const auto& [numbered, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
        if (!numbered->numbered || !IsNumberedNameOf(other->path, numbered->path)) continue;
        return numbered->option + " " + numbered->path + " numbers several pictures " +
               NumberedPath(numbered->path, 0, true).string() + ", " +
               NumberedPath(numbered->path, 1, true).string() +
               ", ...: " + Describe(other->option, other->path) + " could be one of them";
    }
    return std::nullopt;
}

}  // namespace

bool RefuseClashingFiles(const PrintOptions& options) {
    // The output comes first, so a clash with it is worded as the later option being "also the
    // output".
    std::vector<NamedFile> files{{kOutputOption, options.output, false}};
    if (!options.preview.empty()) files.push_back({"--preview", options.preview, true});
    if (!options.proof.empty()) files.push_back({"--proof", options.proof, true});
    for (const NamedFile& file : files) {
        if (RefusedAsPhoto(file.option, file.path, options.images)) return true;
    }
    // Two writers on standard output would interleave their bytes.
    for (auto first = files.begin(); first != files.end(); ++first) {
        for (auto second = first + 1; second != files.end(); ++second) {
            if (first->path == "-" && second->path == "-") {
                Say(second->option + " - and " + first->option +
                    " - both name standard output: refused");
                return true;
            }
            // Standard output is no file name, so it is not compared with one.
            if (first->path == "-" || second->path == "-") continue;
            if (auto clash = Clash(*first, *second)) {
                Say(*clash + ": refused");
                return true;
            }
        }
    }
    if (std::count(options.images.begin(), options.images.end(), kStandardInput) > 1) {
        Say("standard input (-) can be read only once");
        return true;
    }
    // Pictures made after the print is sent must have a folder to go to.
    for (const NamedFile& file : files) {
        // The output is left out here because opening it, before the first page prints, reports
        // its own failure.
        if (file.option == kOutputOption || file.path == "-") continue;
        // Made absolute first, since a bare name has an empty parent: p.png in /work gives /work.
        const std::filesystem::path folder = std::filesystem::absolute(file.path).parent_path();
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            Say(file.option + " " + file.path + ": there is no folder " + folder.string() +
                ": nothing printed");
            return true;
        }
    }
    return false;
}

// Compares only with files already added, so the output has to be added before the pictures for
// them to be checked against it.
bool JobFiles::MayWrite(const std::string& option, const std::string& path) const {
    if (RefusedAsPhoto(option, path, photos_)) return false;
    for (const File& file : files_) {
        if (SameOutputFile(path, file.path)) {
            Say(option + " " + path + " is also " + Describe(file.option, file.path) +
                ": not written");
            return false;
        }
    }
    return true;
}

// The reference points to the object the unique_ptr owns, so it stays valid when files_ grows, for
// as long as this JobFiles lives. The empty last field makes CommitAll say nothing about the
// output on success.
OutputFile& JobFiles::AddOutput(const std::string& path, std::unique_ptr<OutputFile> file) {
    files_.push_back({kOutputOption, path, std::move(file), ""});
    return *files_.back().output;
}

bool JobFiles::AddPicture(const std::string& option, const std::string& path, int width, int height,
                          std::span<const BYTE> rgb, const std::string& committed) {
    if (!MayWrite(option, path)) return false;
    std::string error;
    auto file = WritePendingPng(
        path,
        PackedPngImage(static_cast<std::size_t>(std::max(width, 0)),
                       static_cast<std::size_t>(std::max(height, 0)), PngPixels::Rgb, rgb),
        error);
    if (!file) {
        Say(error);
        return false;
    }
    files_.push_back({option, path, std::move(file), committed});
    return true;
}

bool JobFiles::CommitAll() {
    std::vector<OutputFile*> outputs;
    for (const File& file : files_) outputs.push_back(file.output.get());
    // The loop below relies on one error text for each output, in the same order, empty where the
    // commit succeeded. It goes on after a failure so that each file gets its report.
    const std::vector<std::string> errors = CommitTogether(outputs);
    bool all = true;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (!errors[i].empty()) {
            Say("cannot write " + files_[i].path + ": " + errors[i]);
            all = false;
        } else if (!files_[i].committed.empty()) {
            Say(files_[i].committed);
        }
    }
    return all;
}
