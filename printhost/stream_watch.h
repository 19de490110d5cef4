// A port sink that passes a printer data stream on and follows it as it goes
// by, for a stream the driver did not write (a document already in the
// printer's format): it counts the prints whose last byte has been taken.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/spool/spool.h"

class StreamWatch : public PortSink {
  public:
    explicit StreamWatch(std::unique_ptr<PortSink> target) : target_(std::move(target)) {}

    long long Accept(const BYTE* bytes, std::size_t count) override;

    int CompletePrints() const { return completePrints_; }
    std::uint64_t BytesTaken() const { return taken_; }

  private:
    void Follow(const BYTE* bytes, std::size_t count);

    std::unique_ptr<PortSink> target_;
    std::uint64_t taken_ = 0;
    // Position in the stream: the document header, then per print a header
    // (collected here) and the planes it announces.
    std::vector<BYTE> header_;
    std::uint64_t printBytesLeft_ = 0;
    int completePrints_ = 0;
};
