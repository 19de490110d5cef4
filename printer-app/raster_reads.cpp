/*
 * Holds what raster reads share: the stream of the current thread, and the two process-wide signs
 * that reading must stop. A stall-limited source polls for data in short slices and consults the
 * stop condition between them.
 */
#include "printer-app/raster_reads.h"

#include <atomic>
#include <chrono>

namespace {

thread_local RasterStream* currentStream = nullptr;
std::atomic<pappl_system_t*> watchedSystem{nullptr};
std::atomic<bool> serverStops{false};

constexpr int kWaitSliceMs = 200;

}  // namespace

RasterStream* CurrentRasterStream() {
    return currentStream;
}

void SetCurrentRasterStream(RasterStream* stream) {
    currentStream = stream;
}

void StopRasterReadsWith(pappl_system_t* system) {
    watchedSystem = system;
}

void StopRasterReads() {
    serverStops = true;
}

bool RasterReadsStopped() {
    pappl_system_t* system = watchedSystem;
    return serverStops || (system && papplSystemIsShutdown(system));
}

RasterStream::Source StallLimitedSource(std::function<bool(int ms)> readable,
                                        std::function<long(uint8_t*, std::size_t)> read,
                                        std::function<bool()> stop) {
    return [readable = std::move(readable), read = std::move(read), stop = std::move(stop)](
               uint8_t* buffer, std::size_t size, std::string& error) -> long {
        using Clock = std::chrono::steady_clock;
        // Set anew for each call, so the limit bounds one silence and not the whole transfer; a
        // slow client that keeps sending is not cut off.
        const auto limit = Clock::now() + std::chrono::seconds(kRasterStallSeconds);
        while (!readable(kWaitSliceMs)) {
            // Asked only after a slice of up to 200 ms brought nothing; data that is ready is read
            // without asking.
            if (stop()) {
                error = "the job was stopped while its document arrived";
                return -1;
            }
            if (Clock::now() >= limit) {
                error = "the client sent no more of the document for " +
                        std::to_string(kRasterStallSeconds) + " seconds";
                return -1;
            }
        }
        long got = read(buffer, size);
        if (got < 0) error = "the document could not be received from the client";
        return got;
    };
}
