/*
 * Makes an owned spooler the process-wide one while a scope lives, holding at most one open
 * printer, and builds an in-memory spooler with a single printer.
 */
#include "platform/spool/scoped_spooler.h"

#include <cassert>

ScopedSpooler::ScopedSpooler(std::unique_ptr<Spooler> spooler)
    : spooler_(std::move(spooler)), previous_(CurrentSpooler()) {
    assert(spooler_ && "a scope holds a spooler");
    SetSpooler(spooler_.get());
}

ScopedSpooler::~ScopedSpooler() {
    // The members are destroyed after this body, so the printer closes while spooler_ is alive,
    // and the process-wide pointer has moved off it before it is freed.
    if (printer_) ClosePrinter(printer_);
    assert(CurrentSpooler() == spooler_.get() && "spooler scopes end in the order they began");
    SetSpooler(previous_);
}

HANDLE ScopedSpooler::Open(const std::u16string& printer) {
    // The earlier printer is closed even when the new one then fails to open.
    if (printer_) ClosePrinter(printer_);
    printer_ = nullptr;
    if (!OpenPrinterW(printer.c_str(), &printer_, nullptr)) printer_ = nullptr;
    return printer_;
}

std::unique_ptr<MemorySpooler> OnePrinterSpooler(const std::u16string& printer,
                                                 const std::u16string& driver,
                                                 const std::u16string& port,
                                                 std::vector<BYTE> stored,
                                                 std::unique_ptr<PortSink> sink) {
    auto spooler = std::make_unique<MemorySpooler>();
    spooler->AddPrinter(PrinterRecord{printer, driver, port, std::move(stored), 0},
                        std::move(sink));
    return spooler;
}
