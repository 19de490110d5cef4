#include <cstring>

#include "platform/spool/spool.h"

long long MemorySink::Accept(const BYTE* data, std::size_t count) {
    bytes.insert(bytes.end(), data, data + count);
    return static_cast<long long>(count);
}

long long NullSink::Accept(const BYTE*, std::size_t count) {
    total += count;
    return static_cast<long long>(count);
}

void MemorySpooler::AddPrinter(PrinterRecord printer, std::unique_ptr<PortSink> sink) {
    printers_.push_back(Entry{std::move(printer), std::move(sink), {}});
}

void MemorySpooler::SetData(const std::u16string& printer, const std::u16string& name,
                            std::vector<BYTE> value) {
    for (auto& entry : printers_) {
        if (entry.record.name != printer) continue;
        for (auto& [key, stored] : entry.data) {
            if (key == name) {
                stored = std::move(value);
                return;
            }
        }
        entry.data.emplace_back(name, std::move(value));
    }
}

PortSink* MemorySpooler::Sink(const std::u16string& printer) {
    for (auto& entry : printers_) {
        if (entry.record.name == printer) return entry.sink.get();
    }
    return nullptr;
}

bool MemorySpooler::TakeFault() {
    if (failCalls_ <= 0) return false;
    --failCalls_;
    return true;
}

MemorySpooler::Entry* MemorySpooler::FromHandle(HANDLE printer) {
    for (auto& h : handles_) {
        if (h.get() == printer) return &printers_[h->printer];
    }
    return nullptr;
}

HANDLE MemorySpooler::Open(const std::u16string& name) {
    if (TakeFault()) return nullptr;
    for (std::size_t i = 0; i < printers_.size(); ++i) {
        if (printers_[i].record.name == name) {
            handles_.push_back(std::make_unique<Handle>(Handle{i}));
            return handles_.back().get();
        }
    }
    return nullptr;
}

bool MemorySpooler::Close(HANDLE printer) {
    for (auto it = handles_.begin(); it != handles_.end(); ++it) {
        if (it->get() == printer) {
            handles_.erase(it);
            return true;
        }
    }
    return false;
}

std::optional<PrinterRecord> MemorySpooler::Describe(HANDLE printer) {
    if (TakeFault()) return std::nullopt;
    Entry* entry = FromHandle(printer);
    if (!entry) return std::nullopt;
    return entry->record;
}

bool MemorySpooler::Write(HANDLE printer, const void* bytes, DWORD count, DWORD* written) {
    ++writeCalls_;
    if (written) *written = 0;
    Entry* entry = FromHandle(printer);
    if (TakeFault() || !entry || !entry->sink) return false;
    std::size_t offered = count;
    if (byteBudget_) offered = std::min<std::size_t>(offered, *byteBudget_);
    long long taken = offered == 0 && count != 0
                          ? 0
                          : entry->sink->Accept(static_cast<const BYTE*>(bytes), offered);
    if (taken < 0) return false;
    if (byteBudget_) *byteBudget_ -= static_cast<std::size_t>(taken);
    if (written) *written = static_cast<DWORD>(taken);
    return true;
}

bool MemorySpooler::GetData(HANDLE printer, const std::u16string& name,
                            std::vector<BYTE>& value) {
    if (TakeFault()) return false;
    Entry* entry = FromHandle(printer);
    if (!entry) return false;
    for (auto& [key, stored] : entry->data) {
        if (key == name) {
            value = stored;
            return true;
        }
    }
    return false;
}
