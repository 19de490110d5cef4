// A device wired to an in-memory printer, with its module placed in a
// temporary driver directory that can hold a test overcoat pattern; and
// 16-bit test images.
#pragma once

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/module/module.h"
#include "platform/spool/spool.h"
#include "render/color_conversion.h"  // completes PDDevice for construction
#include "render/data_stream.h"
#include "render/device.h"
#include "render/image.h"

class StreamRig {
  public:
    StreamRig() {
        std::string dirTemplate =
            (std::filesystem::temp_directory_path() / "svr47-stream-XXXXXX").string();
        if (mkdtemp(dirTemplate.data())) directory_ = dirTemplate;
        auto sink = std::make_unique<MemorySink>();
        sink_ = sink.get();
        spooler_.AddPrinter(PrinterRecord{u"SVR47D", u"SVR47D", u"USB001", {}, 0}, std::move(sink));
        SetSpooler(&spooler_);
        device.signature = device.signatureEnd = kDeviceSignature;
        device.printer = spooler_.Open(u"SVR47D");
        device.module = CreateTableModule(nullptr, directory_ / "libSVR47NK.so");
        device.writeOk = kTrue;
        device.noFineImage = kTrue;
    }
    ~StreamRig() {
        FreeLibraryModule(device.module);
        device.module = nullptr;
        SetSpooler(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    StreamRig(const StreamRig&) = delete;
    StreamRig& operator=(const StreamRig&) = delete;

    MemorySpooler& Spooler() { return spooler_; }
    const std::vector<BYTE>& Bytes() const { return sink_->bytes; }
    void ClearBytes() { sink_->bytes.clear(); }
    const std::filesystem::path& Directory() const { return directory_; }

    // Writes a pattern file of `bytes` bytes whose content depends on `seed`;
    // returns the bytes written.
    std::vector<BYTE> WritePattern(std::size_t bytes, unsigned seed = 1) {
        std::vector<BYTE> content(bytes);
        std::mt19937 random(seed);
        for (auto& b : content) b = static_cast<BYTE>(random());
        std::ofstream file(directory_ / kPatternFileName, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
        return content;
    }

    PDDevice device;

  private:
    std::filesystem::path directory_;
    MemorySpooler spooler_;
    MemorySink* sink_ = nullptr;
};

// A 16-bit image whose samples are random (seeded), stored with the sign of
// `strideSign`.
inline PDImage RandomImage16(LONG width, LONG height, LONG strideSign, unsigned seed) {
    PDImage image;
    if (!AllocateImage(image, RECTL{0, 0, width, height}, 6, strideSign, 0)) return image;
    std::mt19937 random(seed);
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 6;
    for (std::size_t i = 0; i < bytes; ++i) image.owned[i] = static_cast<BYTE>(random());
    return image;
}

// The sample of channel `channel` at (x, y), y counted from the top.
inline WORD Sample(const PDImage& image, LONG x, LONG y, int channel) {
    WORD sample;
    std::memcpy(&sample, image.Line(y) + (3 * x + channel) * 2, 2);
    return sample;
}
