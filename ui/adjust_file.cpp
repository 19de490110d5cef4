/*
 * Converts a colour adjustment between the two settings records and the file image, and moves that
 * image to and from disk. A save builds the image and hands it to WriteAdjustFile. A load runs
 * ReadAdjustFile, then TakeAdjustFileImage, which copies the values unchecked, then
 * SettleLoadedAdjust, which brings the gamma, brightness and contrast values into range. The fine
 * curve settings are not touched by that last step.
 */
#include "ui/adjust_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

SHORT Within(SHORT value, int lo, int hi) {
    return static_cast<SHORT>(std::clamp<int>(value, lo, hi));
}

BYTE CheckState(BYTE flag) {
    return flag ? 1 : 0;
}

// Up to `count` bytes; fewer only at the end of the file or on a read error.
std::size_t ReadUpTo(int fd, BYTE* bytes, std::size_t count) {
    // One read may deliver less than was asked for, so the loop goes on until the count is reached
    // or read returns 0.
    std::size_t total = 0;
    while (total < count) {
        ssize_t n = read(fd, bytes + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

// On false, errno holds the cause, which WriteAdjustFile turns into its message.
bool WriteAll(int fd, const BYTE* bytes, std::size_t count, FileWriteCall write) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno of its own, and retrying it could loop forever, so
        // it counts as an I/O error.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

ssize_t SystemWrite(int fd, const void* bytes, std::size_t count) {
    return ::write(fd, bytes, count);
}

}  // namespace

void BuildAdjustFileImage(const PDColorAdjust& adjust, const PDFineAdjust& fine,
                          std::span<const BYTE, kOutputTablesSize> tables,
                          PDAdjustFileImage& image) {
    // Clears the reserved bytes too, which no later line sets.
    std::memset(&image, 0, sizeof image);
    std::memcpy(image.signature, kAdjustFileSignature, sizeof image.signature);
    std::memcpy(image.tables, tables.data(), sizeof image.tables);
    image.adjustOn = adjust.adjustOn;
    image.sameGamma = adjust.sameGamma;
    image.sameBrightness = adjust.sameBrightness;
    image.sameContrast = adjust.sameContrast;
    std::memcpy(image.gamma, adjust.gamma, sizeof image.gamma);
    // The packed image holds this array at an odd offset, so it is copied as bytes, which needs no
    // alignment.
    std::memcpy(image.brightness, adjust.brightness, sizeof image.brightness);
    std::memcpy(image.contrast, adjust.contrast, sizeof image.contrast);
    image.fineOn = fine.fineOn;
    image.eachColor = fine.eachColor;
    image.shownChannel = fine.shownChannel;
    // Slot 0 takes record channel 3 and slots 1 to 3 take channels 0 to 2. TakeAdjustFileImage
    // uses the same mapping the other way, so a saved and reloaded adjustment keeps its channels.
    for (int slot = 0; slot < 4; ++slot)
        image.slots[slot] = fine.channels[RecordChannelOfSlot(slot)];
}

void BuildAdjustFileImage(const PDColorAdjust& adjust, const PDFineAdjust& fine,
                          PDToneCurves& curves, HMODULE module, PDAdjustFileImage& image) {
    std::array<BYTE, kOutputTablesSize> tables{};
    curves.BuildOutputTables(adjust, fine, tables, module);
    BuildAdjustFileImage(adjust, fine, tables, image);
}

void TakeAdjustFileImage(const PDAdjustFileImage& image, PDColorAdjust& adjust,
                         PDFineAdjust& fine) {
    adjust.adjustOn = image.adjustOn;
    adjust.sameGamma = image.sameGamma;
    adjust.sameBrightness = image.sameBrightness;
    adjust.sameContrast = image.sameContrast;
    std::memcpy(adjust.gamma, image.gamma, sizeof adjust.gamma);
    std::memcpy(adjust.brightness, image.brightness, sizeof adjust.brightness);
    std::memcpy(adjust.contrast, image.contrast, sizeof adjust.contrast);
    fine.fineOn = image.fineOn;
    fine.eachColor = image.eachColor;
    fine.shownChannel = image.shownChannel;
    for (int slot = 0; slot < 4; ++slot)
        fine.channels[RecordChannelOfSlot(slot)] = image.slots[slot];
}

// Each value goes into a spinner, which holds it within its range; with a
// group's Same box checked, the red value written into its edit carries the
// green and blue spinners along.
void SettleLoadedAdjust(PDColorAdjust& adjust) {
    adjust.adjustOn = CheckState(adjust.adjustOn);
    adjust.sameGamma = CheckState(adjust.sameGamma);
    adjust.sameBrightness = CheckState(adjust.sameBrightness);
    adjust.sameContrast = CheckState(adjust.sameContrast);
    // Red is settled first, so with Same checked green and blue copy a value already in range.
    // Gamma 9, 1, -7 becomes 5, 5, 5 with Same checked and 5, 1, -5 without it.
    for (int c = 0; c < 3; ++c) {
        int from = c;
        adjust.gamma[c] = Within(adjust.gamma[adjust.sameGamma ? 0 : from], kGammaMin, kGammaMax);
        adjust.brightness[c] = Within(adjust.brightness[adjust.sameBrightness ? 0 : from],
                                      kLevelShiftMin, kLevelShiftMax);
        adjust.contrast[c] =
            Within(adjust.contrast[adjust.sameContrast ? 0 : from], kLevelShiftMin, kLevelShiftMax);
    }
}

// Opened without blocking, so that a named pipe given as the file cannot
// hold the reader; anything but a regular file is refused.
AdjustFileRead ReadAdjustFile(const std::string& path, PDAdjustFileImage& image) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return AdjustFileRead::CannotOpen;
    struct stat info {};
    // The check is made on the open descriptor, not on the path, so the file examined is the one
    // that is read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return AdjustFileRead::CannotOpen;
    }
    // Reading into a local image keeps the caller's unchanged on a short file or a wrong
    // signature.
    PDAdjustFileImage read{};
    std::size_t count = ReadUpTo(fd, reinterpret_cast<BYTE*>(&read), sizeof read);
    close(fd);
    if (count != sizeof read) return AdjustFileRead::TooShort;
    if (std::memcmp(read.signature, kAdjustFileSignature, sizeof read.signature) != 0) {
        return AdjustFileRead::OtherSignature;
    }
    image = read;
    return AdjustFileRead::Loaded;
}

bool WriteAdjustFile(const std::string& path, const PDAdjustFileImage& image, std::string& error,
                     FileWriteCall write) {
    // mkstemp fills in the X's in place. The temporary file shares the target's directory because
    // rename cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = path + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    // The mask can be read only by setting it, so the old one is put back at once.
    mode_t mask = umask(0);
    umask(mask);
    int failure = 0;
    // With errno cleared, a write call that fails without setting it is reported as EIO below.
    errno = 0;
    // mkstemp creates the file with mode 0600, so it is given the mode a plain create would: a
    // mask of 022 makes 0644. The data is synced before the rename, so that the final name does
    // not come to stand for contents that have not reached the disk.
    if (fchmod(fd, 0666 & ~mask) != 0 ||
        !WriteAll(fd, reinterpret_cast<const BYTE*>(&image), sizeof image,
                  write ? write : SystemWrite) ||
        fsync(fd) != 0) {
        failure = errno ? errno : EIO;
    }
    // The descriptor is closed after a failure as well, and the first failure is the one kept for
    // the message.
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        unlink(temp.c_str());
        error = path + ": cannot be written (" + std::strerror(failure) + ")";
    }
    return failure == 0;
}
