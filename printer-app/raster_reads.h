// The raster documents of jobs, read by the application's own reader
// (RasterStream) wherever they come from: a document sent to the server as
// its client sends it, or a document kept in the spool.
//
// PAPPL 1.3.1 prints a raster document while its client sends it, reading
// it through libcups on the client's thread before the driver sees a page:
// that reader takes memory for what a header claims before it checks
// anything, gives up only after a minute without data, reads the lines of a
// page it cannot print one by one to its claimed end, and makes a truncated
// page look complete. The program therefore puts its own reader in place of
// libcups' raster reading (raster_read_hooks.cpp); the framework still drives
// the pages, and the driver's raster callbacks ask the read of their thread
// what went wrong when the framework cannot say.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <functional>

#include "printer-app/raster_stream.h"

// How long a client may send nothing in the middle of a raster document
// before its job ends: long enough for a client that renders a page before
// sending it, short enough that a stalled client does not hold the printer.
inline constexpr int kRasterStallSeconds = 30;

// The raster document this thread reads, or null: the framework reads a
// document and calls the driver's raster callbacks on one thread.
RasterStream* CurrentRasterStream();
void SetCurrentRasterStream(RasterStream* stream);

// Reads stop once the system shuts down, or the server stops (service_stop.h):
// a document that stalls then holds up the stop no longer.
void StopRasterReadsWith(pappl_system_t* system);
void StopRasterReads();
bool RasterReadsStopped();

// A source of a document's bytes that gives up, with a message, after
// kRasterStallSeconds without data, or once `stop` says so (checked a few
// times a second while it waits). `readable(ms)` waits up to ms milliseconds
// for bytes (true when there are some or the document has ended), `read`
// takes them.
RasterStream::Source StallLimitedSource(std::function<bool(int ms)> readable,
                                        std::function<long(uint8_t*, std::size_t)> read,
                                        std::function<bool()> stop);
