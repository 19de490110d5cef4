// The status channel of a printer in the local spool store: a Unix stream
// socket bidi/<hash of the printer name>.sock in the store's folder, served
// by whatever answers for the printer (the language monitor stand-in). One
// connection carries one request line and one reply line, both JSON:
//   request: {"action": "GetAll", "schema": "\\Printer...", "type": 1, "data": "<hex>"}
//   reply:   {"result": <HRESULT>, "entries": [{"schema": "...", "type": 1, "data": "<hex>" |
//   null}]}
// A reply that does not come within the time-out, or that is damaged, fails
// the request, so a dead peer never hangs the caller.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/bidi/bidi.h"

inline constexpr int kBidiReplyTimeoutMs = 1000;
inline constexpr std::size_t kBidiMaxLine = 64 * 1024;

std::filesystem::path BidiChannelPath(const std::filesystem::path& root,
                                      const std::u16string& printer);

// A spooler object that binds to printers of the store at `root`.
std::unique_ptr<BidiSpl> CreateStoreBidiSpl(std::filesystem::path root);

struct BidiWireRequest {
    std::string action;
    std::u16string schema;
    DWORD type = BIDI_NULL;
    std::vector<BYTE> data;
};

struct BidiWireReply {
    HRESULT result = S_OK;
    std::vector<BidiReplyEntry> entries;
};

std::string EncodeBidiRequest(const BidiWireRequest& request);
std::optional<BidiWireRequest> DecodeBidiRequest(const std::string& line, std::string& error);
std::string EncodeBidiReply(const BidiWireReply& reply);
std::optional<BidiWireReply> DecodeBidiReply(const std::string& line, std::string& error);

// The serving end of one printer's channel.
class BidiChannelListener {
  public:
    using Handler = std::function<BidiWireReply(const BidiWireRequest&)>;
    // Null (and `error` set) when the socket cannot be made.
    static std::unique_ptr<BidiChannelListener> Create(const std::filesystem::path& root,
                                                       const std::u16string& printer,
                                                       std::string& error);
    ~BidiChannelListener();
    BidiChannelListener(const BidiChannelListener&) = delete;
    BidiChannelListener& operator=(const BidiChannelListener&) = delete;

    // Polls readable while a connection waits.
    int Fd() const { return fd_; }
    // Accepts one waiting connection and answers its request; a damaged
    // request is answered with E_INVALIDARG. False when nothing was served.
    bool ServeOne(const Handler& handler);

  private:
    BidiChannelListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::filesystem::path path_;
};
