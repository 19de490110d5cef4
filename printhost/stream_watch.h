// A port sink that passes the driver's bytes on and follows the stream as it
// goes by: it counts the prints whose last byte has been taken, and keeps a
// copy of the stream when a preview is wanted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/spool/spool.h"

class StreamWatch : public PortSink {
  public:
    StreamWatch(std::unique_ptr<PortSink> target, bool keepCopy)
        : target_(std::move(target)), keepCopy_(keepCopy) {}

    long long Accept(const BYTE* bytes, std::size_t count) override;

    int CompletePrints() const { return completePrints_; }
    std::uint64_t BytesTaken() const { return taken_; }
    const std::vector<BYTE>& Copy() const { return copy_; }

  private:
    void Follow(const BYTE* bytes, std::size_t count);

    std::unique_ptr<PortSink> target_;
    bool keepCopy_;
    std::vector<BYTE> copy_;
    std::uint64_t taken_ = 0;
    // Position in the stream: the document header, then per print a header
    // (collected here) and the planes it announces.
    std::vector<BYTE> header_;
    std::uint64_t printBytesLeft_ = 0;
    int completePrints_ = 0;
};
