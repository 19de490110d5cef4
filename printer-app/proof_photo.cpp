/*
 * Keeps one uploaded photo per printer, with its shown name in a second small file. An upload
 * streams from the HTTP connection into a part file, which is synced and renamed over the kept
 * photo, and then the cleaned name is written beside it. The part and name paths are both derived
 * from the kept path by swapping its extension, so a caller passes only that one path around.
 */
#include "printer-app/proof_photo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "printer-app/atomic_file.h"
#include "printer-app/printer_store.h"

namespace fs = std::filesystem;

namespace {

constexpr char kExtension[] = ".proof-photo";
constexpr char kPartExtension[] = ".proof-photo.part";
constexpr char kNameExtension[] = ".proof-photo-name";
constexpr std::size_t kNameLimit = 100;
constexpr std::size_t kChunk = 64 * 1024;

// Copies the body into `out`; the bytes read, or -1 when it ends early.
long long CopyBody(http_t* http, int out, std::string& error) {
    // One fixed buffer serves the whole transfer, so memory use does not grow with the photo. A
    // read error ends the loop just as the end of the body does; the caller finds a short body by
    // comparing the total with the declared length.
    char buffer[kChunk];
    long long total = 0;
    for (ssize_t got; (got = httpRead2(http, buffer, sizeof buffer)) > 0;) {
        total += got;
        // Counted while copying, because the declared length is only the client's word.
        if (static_cast<std::uintmax_t>(total) > kProofPhotoLimit) {
            error = "The proof photo is too large (at most 200 MB).";
            return -1;
        }
        // write may take fewer bytes than offered, so the rest is offered again from `at`; an
        // interrupted call is simply repeated.
        for (ssize_t at = 0; at < got;) {
            ssize_t written = write(out, buffer + at, static_cast<std::size_t>(got - at));
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) {
                error = std::string("The proof photo cannot be kept: ") + std::strerror(errno);
                return -1;
            }
            at += written;
        }
    }
    return total;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(const std::string& encoded) {
    std::string text;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // An escape needs two characters after the percent sign. "%41" becomes "A" (4 * 16 + 1 =
        // 65), while "%4" or "%zz" stays as it is.
        const bool escaped = encoded[i] == '%' && i + 2 < encoded.size();
        const int high = escaped ? HexValue(encoded[i + 1]) : -1;
        const int low = escaped ? HexValue(encoded[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            text += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            text += encoded[i] == '+' ? ' ' : encoded[i];
        }
    }
    return text;
}

// The length of the UTF-8 sequence starting at `at`, or 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (lead < 0x80) {
        length = 1;
    } else if ((lead >> 5) == 6) {
        length = 2;
    } else if ((lead >> 4) == 14) {
        length = 3;
    } else if ((lead >> 3) == 30) {
        length = 4;
    }
    // A sequence cut off by the end of the text counts as invalid, which also keeps the loop below
    // inside the string.
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        // Each following byte must have the top bits 10, so 0xC3 0xA9 gives 2 and 0xC3 0x41 gives
        // 0.
        if ((static_cast<unsigned char>(text[at + i]) >> 6) != 2) return 0;
    }
    return length;
}

fs::path NamePath(const fs::path& kept) {
    return fs::path(kept).replace_extension(kNameExtension);
}

}  // namespace

std::string ShownPhotoName(const std::string& encoded) {
    const std::string text = PercentDecoded(encoded);
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8Length(text, at);
        if (length == 0 || static_cast<unsigned char>(text[at]) < 0x20 || text[at] == 0x7F) {
            // Only one byte is skipped, so a valid character right after a bad byte is still
            // found.
            ++at;
            continue;
        }
        // The limit falls between characters: with 99 bytes shown, a two-byte character ends the
        // name rather than being split.
        if (shown.size() + length > kNameLimit) break;
        shown.append(text, at, length);
        at += length;
    }
    return shown;
}

std::string ProofPhotoName(const fs::path& kept) {
    FILE* in = std::fopen(NamePath(kept).c_str(), "rb");
    if (!in) return {};
    char buffer[kNameLimit + 1];
    const std::size_t got = std::fread(buffer, 1, kNameLimit, in);
    std::fclose(in);
    // The buffer has no closing zero; the count from fread sets the length.
    return std::string(buffer, got);
}

fs::path ProofPhotoPath(const fs::path& stateFolder, int printerId) {
    return fs::path(PrinterRecordPath(stateFolder, printerId)).replace_extension(kExtension);
}

bool ReceiveProofPhoto(pappl_client_t* client, const fs::path& kept, const std::string& name,
                       http_status_t& status, std::string& error) {
    http_t* http = papplClientGetHTTP(client);
    const off_t declared = httpGetLength2(http);
    status = HTTP_STATUS_BAD_REQUEST;
    if (declared == 0) {
        error = "No photo was sent.";
        return false;
    }
    if (declared > 0 && static_cast<std::uintmax_t>(declared) > kProofPhotoLimit) {
        status = HTTP_STATUS_REQUEST_TOO_LARGE;
        error = "The proof photo is too large (at most 200 MB).";
        return false;
    }
    std::error_code ec;
    fs::create_directories(kept.parent_path(), ec);
    // The part file lies in the same folder as the photo, which lets the rename replace the photo
    // in one step.
    const fs::path part = fs::path(kept).replace_extension(kPartExtension);
    // A leftover part file is emptied and reused, and a symbolic link in its place makes the open
    // fail. The folder creation's own error is not looked at, since a missing folder shows up
    // here.
    int out = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    status = HTTP_STATUS_SERVER_ERROR;
    if (out < 0) {
        error = "The proof photo cannot be kept: " + part.string() + ": " + std::strerror(errno);
        return false;
    }
    const long long bytes = CopyBody(http, out, error);
    // Synced before the rename, so that the kept name does not come to stand for data that has not
    // reached the disk.
    const bool synced = bytes > 0 && fsync(out) == 0;
    close(out);
    if (bytes > 0 && (!declared || bytes == declared) && synced) {
        fs::rename(part, kept, ec);
        const std::string text = ShownPhotoName(name);
        if (!ec && WriteFileAtomically(NamePath(kept),
                                       {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                                       error)) {
            return true;
        }
        if (ec) error = "The proof photo cannot be kept: " + ec.message();
    } else if (error.empty()) {
        status = HTTP_STATUS_BAD_REQUEST;
        error = bytes == 0 ? "No photo was sent." : "The photo arrived cut short.";
    }
    fs::remove(part, ec);
    return false;
}
