// The process-wide spooler for the life of a scope: a program, a command or
// one print job makes its spooler the one the drivers' free functions reach,
// optionally with one printer open on it, and gives back the one before it
// when it ends. Scopes end in the order they began.
#pragma once

#include <memory>
#include <string>

#include "platform/spool/spool.h"

class ScopedSpooler {
  public:
    explicit ScopedSpooler(std::unique_ptr<Spooler> spooler);
    ~ScopedSpooler();
    ScopedSpooler(const ScopedSpooler&) = delete;
    ScopedSpooler& operator=(const ScopedSpooler&) = delete;

    // Opens `printer` for the life of the scope (closed before the spooler
    // goes); null when it cannot be opened.
    HANDLE Open(const std::u16string& printer);
    HANDLE Printer() const { return printer_; }
    Spooler& Get() const { return *spooler_; }

  private:
    std::unique_ptr<Spooler> spooler_;
    Spooler* previous_;
    HANDLE printer_ = nullptr;
};

// An in-memory spooler with one printer of `driver` on `port`, its stored
// record `stored` (none when empty), its port taking the bytes into `sink`.
std::unique_ptr<MemorySpooler> OnePrinterSpooler(const std::u16string& printer,
                                                 const std::u16string& driver,
                                                 const std::u16string& port,
                                                 std::vector<BYTE> stored = {},
                                                 std::unique_ptr<PortSink> sink = nullptr);
