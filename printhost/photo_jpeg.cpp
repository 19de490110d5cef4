// JPEG decoding with the Debian JPEG library, with what the photo's EXIF
// block says (its orientation, an Adobe RGB camera setting). The library's
// fatal errors, and the warnings that mean the data is damaged or cut short,
// leave the decoder by longjmp into Decode; no C++ object lives in the
// frames it jumps over.
#include <cassert>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

// The JPEG library's headers need <cstdio> first, and its message codes
// depend on the configuration jpeglib.h brings in.
#include <jpeglib.h>
// (kept apart so the order stays)
#include <jerror.h>

#include "printhost/photo_decoders.h"
#include "printhost/photo_exif.h"
#include "printhost/photo_line_feed.h"
#include "printhost/photo_orientation.h"

namespace {
// A progressive file may hold any number of scans; a sane one has a few
// dozen, and thousands would only make the decoder spin.
constexpr int kMaxScans = 1000;

struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void FailJpeg(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    errors->manager.format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (level -1) that mean lost or corrupt data are fatal; the others
// (an unknown JFIF revision, stray bytes before a marker) are kept quiet.
void OnJpegMessage(j_common_ptr info, int level) {
    if (level != -1) return;
    switch (info->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
#if JPEG_LIB_VERSION >= 70 || defined(D_ARITH_CODING_SUPPORTED)
        case JWRN_ARITH_BAD_CODE:
#endif
        case JWRN_MUST_RESYNC:
        case JWRN_BOGUS_PROGRESSION:
            FailJpeg(info);
        default:
            break;
    }
}

void LimitScans(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        auto* errors = reinterpret_cast<JpegErrors*>(info->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d progressive scans",
                      kMaxScans);
        std::longjmp(errors->jump, 1);
    }
}

// The file read in large pieces: the library's own stdio source reads 4 KiB
// at a time, and its fast entropy decoder only runs while a few hundred bytes
// lie ahead in the buffer, so small pieces leave much of a large file to the
// slow one (a tenth more time for a camera photo).
struct LargeFileSource {
    static constexpr std::size_t kPiece = 1 << 18;
    jpeg_source_mgr manager{};
    std::FILE* file = nullptr;
    bool started = false;
    JOCTET buffer[kPiece];
};
static_assert(std::is_standard_layout_v<LargeFileSource>, "the library sees its manager only");

void StartSource(j_decompress_ptr) {}
void EndSource(j_decompress_ptr) {}

// As the library's stdio source: a file that ends early ends in an inserted
// end-of-image marker, with the warning that the data is cut short.
boolean FillSource(j_decompress_ptr info) {
    auto* source = reinterpret_cast<LargeFileSource*>(info->src);
    std::size_t length = std::fread(source->buffer, 1, sizeof source->buffer, source->file);
    if (length == 0) {
        if (!source->started) ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        length = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = length;
    source->started = true;
    return TRUE;
}

void SkipSource(j_decompress_ptr info, long count) {
    jpeg_source_mgr& manager = *info->src;
    while (count > static_cast<long>(manager.bytes_in_buffer)) {
        count -= static_cast<long>(manager.bytes_in_buffer);
        FillSource(info);
    }
    if (count > 0) {
        manager.next_input_byte += count;
        manager.bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

void UseFile(j_decompress_ptr info, LargeFileSource& source, std::FILE* file) {
    source.file = file;
    source.manager.init_source = StartSource;
    source.manager.fill_input_buffer = FillSource;
    source.manager.skip_input_data = SkipSource;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = EndSource;
    info->src = &source.manager;
}

struct JpegDecoder {
    jpeg_decompress_struct info{};
    LargeFileSource source;
    JpegErrors errors{};
    jpeg_progress_mgr progress{};
    std::vector<JSAMPLE> cmykLine;
    std::string sizeProblem;
    bool outOfMemory = false;
    int orientation = 1;
    // The page the lines are drawn onto as they come, when the photo goes
    // straight onto one.
    std::unique_ptr<PageLineFeed> feed;

    JpegDecoder() {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = FailJpeg;
        errors.manager.emit_message = OnJpegMessage;
        progress.progress_monitor = LimitScans;
    }
    ~JpegDecoder() { jpeg_destroy_decompress(&info); }
};

// The facts of the first EXIF block among the saved APP1 markers.
ExifFacts ExifOf(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            return ReadExif(std::span<const uint8_t>(marker->data, marker->data_length));
        }
    }
    return {};
}

PixelKind KindOf(const jpeg_decompress_struct& info) {
    switch (info.jpeg_color_space) {
        case JCS_CMYK:
        case JCS_YCCK:
            // Adobe's files store the inks inverted (0 = full ink).
            return info.saw_Adobe_marker ? PixelKind::CmykInverted : PixelKind::Cmyk;
        case JCS_GRAYSCALE:
            return PixelKind::Grey;
        default:
            return PixelKind::Rgb;
    }
}

void TakeProfile(j_decompress_ptr info, const ExifFacts& exif, PhotoColour& colour) {
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    if (!jpeg_read_icc_profile(info, &profile, &length)) length = 0;
    colour.Prepare(KindOf(*info), false, std::span<const uint8_t>(profile, profile ? length : 0),
                   exif.adobeRgb);
    std::free(profile);
}

bool Decode(JpegDecoder& d, std::FILE* file, const PhotoReading& reading, RgbPicture& picture,
            PhotoColour& colour) {
    if (setjmp(d.errors.jump)) return false;
    jpeg_create_decompress(&d.info);
    d.info.progress = &d.progress;
    UseFile(&d.info, d.source, file);
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xFFFF);  // the ICC profile
    jpeg_read_header(&d.info, TRUE);
    // The saved markers are gone once decompression finishes.
    const ExifFacts exif = ExifOf(d.info);
    d.orientation = exif.orientation;
    d.sizeProblem = PhotoSizeProblem(d.info.image_width, d.info.image_height);
    if (!d.sizeProblem.empty()) return false;
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    TakeProfile(&d.info, exif, colour);
    // The orientation tags 5 to 8 turn the stored picture a quarter.
    const bool turned = exif.orientation >= 5;
    const int shownWidth = static_cast<int>(turned ? d.info.image_height : d.info.image_width);
    const int shownHeight = static_cast<int>(turned ? d.info.image_width : d.info.image_height);
    d.info.scale_num = 1;
    d.info.scale_denom =
        static_cast<unsigned int>(ShrinkFactor(shownWidth, shownHeight, reading.need));
    jpeg_start_decompress(&d.info);
    const int width = static_cast<int>(d.info.output_width);
    const int height = static_cast<int>(d.info.output_height);
    // Only an upright photo's lines come in the order its page takes them.
    PageStream* page = d.info.scale_denom > 1 && exif.orientation <= 1 && reading.pageFor
                           ? reading.pageFor(width, height)
                           : nullptr;
    if (page) {
        assert(page->Layout().photoWidth == width && "the page is for a photo of another size");
        d.feed = std::make_unique<PageLineFeed>(*page);
    } else if (!ReservePicture(picture, width, height)) {
        d.outOfMemory = true;
        return false;
    }
    if (cmyk) d.cmykLine.resize(static_cast<std::size_t>(width) * 4);
    while (d.info.output_scanline < d.info.output_height) {
        uint8_t* line = d.feed ? d.feed->NextLine() : AppendLine(picture);
        JSAMPROW row = cmyk ? d.cmykLine.data() : line;
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1) {
            std::snprintf(d.errors.message, sizeof d.errors.message, "no line where one was due");
            return false;
        }
        if (cmyk)
            colour.ConvertCmykLine(row, line, width);
        else
            colour.ConvertLine(row, width);
        if (d.feed) d.feed->LineDone();
    }
    jpeg_finish_decompress(&d.info);
    if (d.feed) d.feed->Finish();
    return true;
}

}  // namespace

bool DecodeJpeg(std::FILE* file, const PhotoReading& reading, RgbPicture& picture,
                PhotoColour& colour, bool& drawnOnPage, std::string& why) {
    auto decoder = std::make_unique<JpegDecoder>();
    if (!Decode(*decoder, file, reading, picture, colour)) {
        if (!decoder->sizeProblem.empty()) {
            why = decoder->sizeProblem;
        } else if (decoder->outOfMemory) {
            why = "not enough memory";
        } else {
            why = std::string("damaged or truncated JPEG data (") + decoder->errors.message + ")";
        }
        return false;
    }
    drawnOnPage = decoder->feed != nullptr;
    if (!ApplyExifOrientation(picture, decoder->orientation)) {
        why = "not enough memory";
        return false;
    }
    return true;
}
