// libcups' raster reading as PAPPL 1.3.1 calls it for a raster document it
// prints while the client sends it (its only raster reader), answered by the
// application's own reader: see raster_reads.h for the faults this works
// around. Defined in the program itself, these functions take the place of
// libcups' for every library of the process; a raster opened for writing
// goes on to libcups.
//
// What the framework gets is what it can print without a check of its own
// going wrong: each page as 8-bit sRGB of the page's true size, its lines as
// they arrive, no line at all once the document fails. The framework ends a
// job whose first page it cannot read as aborted without a word to the
// driver; so a refused first page is given to it as one white pixel, and the
// driver's job start, seeing the read's error, ends the job with the reason.
#include <cups/http.h>
#include <cups/raster.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "printer-app/raster_reads.h"

namespace {

struct HookedRead {
    explicit HookedRead(RasterStream::Source source) : stream(std::move(source)) {}
    RasterStream stream;
    int width = 0;
    bool standIn = false;  // the one-pixel page that stands for a refused first page
};

std::mutex& HookedLock() {
    static std::mutex lock;
    return lock;
}

std::set<const void*>& HookedReads() {
    static std::set<const void*> reads;
    return reads;
}

HookedRead* Hooked(cups_raster_t* raster) {
    std::lock_guard lock(HookedLock());
    return HookedReads().count(raster) ? reinterpret_cast<HookedRead*>(raster) : nullptr;
}

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The framework reads its client's request body with httpRead2; such a read
// waits for the client at most kRasterStallSeconds.
RasterStream::Source SourceOf(cups_raster_iocb_t iocb, void* context) {
    const auto httpRead = reinterpret_cast<cups_raster_iocb_t>(&httpRead2);
    if (iocb != httpRead) {
        return [iocb, context](uint8_t* buffer, std::size_t size, std::string& error) -> long {
            ssize_t got = iocb(context, buffer, size);
            if (got < 0) error = "the document could not be read";
            return static_cast<long>(got);
        };
    }
    auto* http = static_cast<http_t*>(context);
    RasterStream::Source source = StallLimitedSource(
        [http](int ms) {
            return httpGetReady(http) > 0 || httpGetState(http) != HTTP_STATE_POST_RECV ||
                   httpWait(http, ms) != 0;
        },
        [http](uint8_t* buffer, std::size_t size) {
            return static_cast<long>(httpRead2(http, reinterpret_cast<char*>(buffer), size));
        },
        RasterReadsStopped);
    // Once the client has stalled (or the server stops), the framework would
    // still read the rest of its request, waiting for the client as long again:
    // the request's reading ends here instead, and its answer still goes out.
    return [http, source = std::move(source)](uint8_t* buffer, std::size_t size,
                                              std::string& error) -> long {
        long got = source(buffer, size, error);
        if (got < 0) shutdown(httpGetFd(http), SHUT_RD);
        return got;
    };
}

void FillHeader(cups_page_header2_t& header, int width, int height, int resolution) {
    std::memset(&header, 0, sizeof header);
    header.cupsWidth = static_cast<unsigned>(width);
    header.cupsHeight = static_cast<unsigned>(height);
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = 24;
    header.cupsBytesPerLine = header.cupsWidth * 3;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = CUPS_CSPACE_SRGB;
    header.cupsNumColors = 3;
    header.cupsCompression = 1;
    header.HWResolution[0] = header.HWResolution[1] = static_cast<unsigned>(resolution);
}

}  // namespace

extern "C" {

cups_raster_t* cupsRasterOpenIO(cups_raster_iocb_t iocb, void* context, cups_mode_t mode) {
    if (mode != CUPS_RASTER_READ) {
        static const auto real =
            Real<cups_raster_t* (*)(cups_raster_iocb_t, void*, cups_mode_t)>("cupsRasterOpenIO");
        return real ? real(iocb, context, mode) : nullptr;
    }
    auto* read = new HookedRead(SourceOf(iocb, context));
    {
        std::lock_guard lock(HookedLock());
        HookedReads().insert(read);
    }
    SetCurrentRasterStream(&read->stream);
    return reinterpret_cast<cups_raster_t*>(read);
}

unsigned cupsRasterReadHeader2(cups_raster_t* raster, cups_page_header2_t* header) {
    HookedRead* read = Hooked(raster);
    if (!read) {
        static const auto real =
            Real<unsigned (*)(cups_raster_t*, cups_page_header2_t*)>("cupsRasterReadHeader2");
        return real ? real(raster, header) : 0;
    }
    if (read->standIn) return 0;
    RasterPage page;
    if (read->stream.NextPage(page)) {
        read->width = page.width;
        FillHeader(*header, page.width, page.height, page.resolution);
        return 1;
    }
    if (read->stream.PageNumber() <= 1 && !read->stream.Error().empty() && read->width == 0) {
        read->standIn = true;
        FillHeader(*header, 1, 1, 300);
        return 1;
    }
    return 0;
}

unsigned cupsRasterReadPixels(cups_raster_t* raster, unsigned char* pixels, unsigned length) {
    HookedRead* read = Hooked(raster);
    if (!read) {
        static const auto real =
            Real<unsigned (*)(cups_raster_t*, unsigned char*, unsigned)>("cupsRasterReadPixels");
        return real ? real(raster, pixels, length) : 0;
    }
    if (read->standIn || length != static_cast<unsigned>(read->width) * 3) return 0;
    return read->stream.ReadLine(pixels) ? length : 0;
}

void cupsRasterClose(cups_raster_t* raster) {
    HookedRead* read = Hooked(raster);
    if (!read) {
        static const auto real = Real<void (*)(cups_raster_t*)>("cupsRasterClose");
        if (real && raster) real(raster);
        return;
    }
    {
        std::lock_guard lock(HookedLock());
        HookedReads().erase(read);
    }
    if (CurrentRasterStream() == &read->stream) SetCurrentRasterStream(nullptr);
    delete read;
}

}  // extern "C"
