// The checking reader of printer data streams.
#include "printhost/stream_reader.h"

#include <cstdio>

#include "common/record_codes.h"
#include "render/stream_format.h"

namespace {

std::string Hex(BYTE value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Checks a stream piece by piece. Each check returns true, or records the fault through Fail and
// returns false; callers stop at the first false, so the error holds the fault that ended the
// reading. Tag, Zero, OneOf and Word index the stream without a bounds check, so Need must have
// passed for their bytes first.
class Reader {
  public:
    Reader(std::span<const BYTE> stream, StreamError& error) : stream_(stream), error_(error) {}

    bool DocumentHeader() {
        if (!Need(0, kHeaderBytes, "a 512-byte document header")) return false;
        return Tag(0, kDocumentTag, "document header tag 1B 45 57 55") &&
               Zero(4, kHeaderBytes, "document header");
    }

    // Reads the print whose header starts at `at`, which must not lie past the end of the stream.
    // The header comes first because its sizes give the length of each plane.
    bool Print(std::size_t at, int number, StreamPrint& print) {
        print.offset = at;
        const std::string name = "print " + std::to_string(number);
        if (!Need(at, kHeaderBytes, "a 512-byte print header for " + name)) return false;
        if (!PrintHeader(at, name, print)) return false;
        std::size_t next = at + kHeaderBytes;
        const std::size_t planeBytes = PlaneBytes(print.width, print.height);
        for (int p = 0; p < 3; ++p) {
            std::string plane =
                "plane " + std::to_string(p + 1) + " (" + PlaneChannelName(p) + ") of " + name;
            if (!Plane(next, planeBytes, plane, print.planes[p])) return false;
            // The next plane starts after this one's padding, which Plane has just filled in.
            next += planeBytes + print.planes[p].padding;
        }
        if (print.finish) {
            const std::size_t finishBytes = PlaneBytes(print.finishWidth, print.finishHeight);
            if (!Plane(next, finishBytes, "finish plane of " + name, print.finishPlane)) {
                return false;
            }
        }
        return true;
    }

  private:
    // Returns false so that a check can record its fault and give its result in one statement.
    bool Fail(std::size_t offset, std::string expected) {
        error_.offset = offset;
        error_.expected = std::move(expected);
        return false;
    }

    bool Need(std::size_t at, std::size_t count, const std::string& what) {
        // Subtracting from the size avoids an overflow of at + count, but needs `at` to be no
        // larger than the size, or the difference wraps. With 1000 bytes, at 512 and count 512,
        // only 488 are left, and the fault is placed at 1000, where the stream ends.
        if (stream_.size() - at >= count) return true;
        return Fail(stream_.size(), "expected " + what + " from byte " + std::to_string(at) + " (" +
                                        std::to_string(count) + " bytes), the stream ends");
    }

    bool Tag(std::size_t at, const BYTE (&tag)[4], const std::string& what) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (stream_[at + i] != tag[i]) {
                return Fail(at + i, "expected " + what + ", found " + Hex(stream_[at + i]));
            }
        }
        return true;
    }

    // Covers `from` up to but not including `to`; an empty range passes, as for a plane that fills
    // its last block exactly.
    bool Zero(std::size_t from, std::size_t to, const std::string& where) {
        for (std::size_t i = from; i < to; ++i) {
            if (stream_[i] != 0) {
                return Fail(
                    i, "expected a zero byte (reserved, " + where + "), found " + Hex(stream_[i]));
            }
        }
        return true;
    }

    bool OneOf(std::size_t at, std::initializer_list<BYTE> allowed, const std::string& what) {
        for (BYTE value : allowed) {
            if (stream_[at] == value) return true;
        }
        return Fail(at, "expected " + what + ", found " + Hex(stream_[at]));
    }

    WORD Word(std::size_t at) const {
        // High byte first: 07 34 (hex) is 7 * 256 + 52 = 1844.
        return static_cast<WORD>(stream_[at] << 8 | stream_[at + 1]);
    }

    bool WordIs(std::size_t at, long expected, const std::string& what) {
        if (Word(at) == expected) return true;
        return Fail(at, "expected " + what + " " + std::to_string(expected) + ", found " +
                            std::to_string(Word(at)));
    }

    bool PrintHeader(std::size_t at, const std::string& name, StreamPrint& print) {
        namespace f = print_header;
        const std::string where = name + " header";
        const BYTE* h = stream_.data() + at;
        // The || chain stops at the first check that fails, so a later check can't overwrite the
        // error already recorded.
        if (!Tag(at, kPrintTag, "print header tag 1B 5A 54 01") || !Zero(at + 4, at + 6, where) ||
            !OneOf(at + f::kFineImage, {0, 1}, "fine image flag 0 or 1") ||
            !Zero(at + 7, at + f::kWidth, where)) {
            return false;
        }
        print.fineImage = h[f::kFineImage] == 1;
        print.width = Word(at + f::kWidth);
        print.height = Word(at + f::kHeight);
        if (print.width == 0) return Fail(at + f::kWidth, "expected a print width above 0");
        if (print.height == 0) return Fail(at + f::kHeight, "expected a print height above 0");
        // The flag lies beyond the speed and output place codes but is checked ahead of them,
        // because the finish sizes expected below depend on it.
        if (!OneOf(at + f::kFinish, {0, kFinishOn}, "finish flag 0 or 2")) return false;
        print.finish = h[f::kFinish] == kFinishOn;
        // With the finish its width must equal the print's and its height must be what
        // FinishHeightFor gives; without it both must be 0.
        const long finishWidth = print.finish ? print.width : 0;
        const long finishHeight = print.finish ? FinishHeightFor(print.height) : 0;
        const char* finishNote = print.finish ? " (with the finish)" : " (without the finish)";
        if (!WordIs(at + f::kFinishWidth, finishWidth, std::string("finish width") + finishNote) ||
            !WordIs(at + f::kFinishHeight, finishHeight,
                    std::string("finish height") + finishNote)) {
            return false;
        }
        print.finishWidth = Word(at + f::kFinishWidth);
        print.finishHeight = Word(at + f::kFinishHeight);
        // The Zero calls between the codes cover the gaps up to the next field, and the last one
        // runs to the end of the header.
        if (!OneOf(at + f::kSpeed, {kSpeedCodeFine, kSpeedCodeSuperFine, kSpeedCodeUltraFine},
                   "speed code 0, 3 or 4") ||
            !Zero(at + f::kSpeed + 1, at + f::kOutputPlace, where) ||
            !OneOf(at + f::kOutputPlace, {kOutputPlaceAuto, kOutputPlaceLower, kOutputPlaceUpper},
                   "output place code 0, 1 or 2") ||
            !Zero(at + f::kOutputPlace + 1, at + f::kFinish, where) ||
            !Zero(at + f::kFinish + 1, at + f::kCutCode, where) ||
            !OneOf(at + f::kCutCode, {0, 1, 5}, "cut code 0, 1 or 5") ||
            !Zero(at + f::kCutCode + 1, at + kHeaderBytes, where)) {
            return false;
        }
        print.speedCode = h[f::kSpeed];
        print.outputPlaceCode = h[f::kOutputPlace];
        print.cutCode = h[f::kCutCode];
        return true;
    }

    // Asks for the padded length, so a stream cut off inside the padding fails too. The plane's
    // fields are set only once both checks have passed, and `samples` leaves the padding out.
    bool Plane(std::size_t at, std::size_t bytes, const std::string& name, StreamPlane& plane) {
        const std::size_t padded = PaddedToBlock(bytes);
        if (!Need(at, padded, name)) return false;
        if (!Zero(at + bytes, at + padded, "padding of " + name)) return false;
        plane.offset = at;
        plane.padding = padded - bytes;
        plane.samples = stream_.subspan(at, bytes);
        return true;
    }

    std::span<const BYTE> stream_;
    StreamError& error_;
};

}  // namespace

bool ReadStream(std::span<const BYTE> stream, StreamContents& contents, StreamError& error) {
    // Clears what an earlier call left. After a fault, `contents` keeps the prints read before it,
    // and `bytes` is the size of the whole stream.
    contents = StreamContents{};
    contents.bytes = stream.size();
    Reader reader(stream, error);
    if (!reader.DocumentHeader()) return false;
    std::size_t at = kHeaderBytes;
    // A stream that ends right after the document header is valid and has no prints.
    while (at < stream.size()) {
        StreamPrint print;
        if (!reader.Print(at, static_cast<int>(contents.prints.size()) + 1, print)) return false;
        // Print has checked this header, so its 512 bytes are there for PrintBodyBytes to work out
        // the way to the next print.
        at += kHeaderBytes + PrintBodyBytes(stream.data() + at);
        contents.prints.push_back(print);
    }
    return true;
}

const char* SpeedName(BYTE speedCode) {
    switch (speedCode) {
        case kSpeedCodeFine:
            return "Fine";
        case kSpeedCodeSuperFine:
            return "SuperFine";
        case kSpeedCodeUltraFine:
            return "UltraFine";
    }
    return "unknown";
}

const char* OutputPlaceName(BYTE outputPlaceCode) {
    switch (outputPlaceCode) {
        case kOutputPlaceAuto:
            return "auto";
        case kOutputPlaceUpper:
            return "upper";
        case kOutputPlaceLower:
            return "lower";
    }
    return "unknown";
}

// Translates by name, since the header and the settings number their places separately; a code
// that is neither upper nor lower becomes Auto.
int OutputPlaceSetting(BYTE outputPlaceCode) {
    switch (outputPlaceCode) {
        case kOutputPlaceUpper:
            return Code(OutputPlace::Upper);
        case kOutputPlaceLower:
            return Code(OutputPlace::Lower);
    }
    return Code(OutputPlace::Auto);
}

const char* PlaneChannelName(int plane) {
    static const char* const names[] = {"blue", "green", "red"};
    return plane >= 0 && plane < 3 ? names[plane] : "?";
}
