/*
 * Carries a request and its reply across a Unix socket as two JSON lines, and supplies both ends
 * of the exchange. SendRecv connects, sends the encoded request, waits for a line and stores the
 * decoded reply in the BidiRequest. ServeOne accepts, decodes, calls the handler and sends the
 * encoded result. Both ends derive the socket from BidiChannelPath, and each Encode function must
 * change together with its Decode partner. The sockets do not block; one deadline per connection
 * limits the waits on it.
 */
#include "platform/bidi/bidi_store.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/spool/store_file.h"
#include "platform/spool/store_spooler.h"
#include "platform/text/utf16.h"

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// Closes its descriptor on every return path; a negative value means none is held. Copying is
// barred because two owners would close the same number.
class Socket {
  public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

// The socket address of a channel path. A path too long for an address is
// reached through its folder's descriptor (/proc/self/fd/N/name), so a store
// deep in the file tree still works; the descriptor lives with the address.
class ChannelAddress {
  public:
    explicit ChannelAddress(const std::filesystem::path& path) {
        std::memset(&address_, 0, sizeof address_);
        address_.sun_family = AF_UNIX;
        std::string text = path.native();
        // sun_path must also hold the terminating zero, so equality already counts as too long:
        // with its 108 bytes on Linux, 107 characters are used directly and 108 go through the
        // folder.
        if (text.size() >= sizeof address_.sun_path) {
            // The folder must exist by now, which is why Create makes it first. With descriptor 7
            // the text becomes /proc/self/fd/7/ plus the 21-character name, 37 bytes in all.
            folder_ = open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder_ < 0) return;
            text = "/proc/self/fd/" + std::to_string(folder_) + "/" + path.filename().string();
            if (text.size() >= sizeof address_.sun_path) return;
        }
        std::memcpy(address_.sun_path, text.c_str(), text.size() + 1);
        valid_ = true;
    }
    ~ChannelAddress() {
        if (folder_ >= 0) close(folder_);
    }
    ChannelAddress(const ChannelAddress&) = delete;
    ChannelAddress& operator=(const ChannelAddress&) = delete;
    bool Valid() const { return valid_; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t Size() const { return sizeof address_; }

  private:
    sockaddr_un address_;
    int folder_ = -1;
    bool valid_ = false;
};

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped at zero because poll takes a negative time-out as waiting forever; a deadline
    // already past becomes one immediate check.
    return static_cast<int>(std::max<long long>(0, left.count()));
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, MillisecondsLeft(deadline));
        if (n < 0 && errno == EINTR) continue;
        // Hang-up counts as ready, so that the caller's next recv or send meets the end itself; a
        // time-out gives n == 0.
        return n == 1 && (p.revents & (events | POLLHUP));
    }
}

bool SendLine(int fd, const std::string& line, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < line.size()) {
        // send may take only part of the line, so done marks where to resume. MSG_NOSIGNAL makes a
        // closed peer an error return instead of a SIGPIPE.
        ssize_t n = send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// One line, without its newline; nothing on time-out, end or overlong line.
std::optional<std::string> ReceiveLine(int fd, Clock::time_point deadline) {
    std::string line;
    char buffer[4096];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            line.append(buffer, static_cast<std::size_t>(n));
            // Bytes after the newline are dropped, as a connection carries one line each way. The
            // size check sees only text still lacking a newline: 65,536 bytes may wait for more,
            // 65,537 may not.
            if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
            if (line.size() > kBidiMaxLine) return std::nullopt;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitFor(fd, POLLIN, deadline)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
}

HRESULT ToHresult(const json& value) {
    // The value must have passed IsResult. Going through 32 unsigned bits makes both spellings of
    // a code meet: -2147467259 and 2147500037 each give 0x80004005.
    auto number = value.get<std::int64_t>();
    return static_cast<HRESULT>(static_cast<std::uint32_t>(number));
}

bool IsResult(const json& value) {
    if (!value.is_number_integer()) return false;
    auto number = value.get<std::int64_t>();
    // The bounds join the signed and unsigned 32-bit ranges: -1 and 4294967295 pass, 4294967296
    // does not.
    return number >= INT32_MIN && number <= static_cast<std::int64_t>(UINT32_MAX);
}

bool IsType(const json& value) {
    // The parser stores whole numbers without a sign as unsigned, so 1 passes while -1 and 1.0
    // fail; the bound keeps the later conversion to DWORD exact.
    return value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFu;
}

class StoreBidiSpl : public BidiSpl {
  public:
    explicit StoreBidiSpl(std::filesystem::path root) : root_(std::move(root)) {}

    HRESULT BindDevice(const std::u16string& printer, DWORD access) override {
        if (printer.empty() ||
            (access != BIDI_ACCESS_USER && access != BIDI_ACCESS_ADMINISTRATOR)) {
            return E_INVALIDARG;
        }
        if (bound_) return E_FAIL;
        // Opening and closing the printer only proves that the store knows it. Whether a process
        // serves its channel shows first in SendRecv.
        StoreSpooler store(root_);
        HANDLE handle = store.Open(printer);
        if (!handle) return E_BIDI_NO_DEVICE;
        store.Close(handle);
        printer_ = printer;
        bound_ = true;
        return S_OK;
    }

    HRESULT UnbindDevice() override {
        if (!bound_) return E_HANDLE;
        bound_ = false;
        printer_.clear();
        return S_OK;
    }

    HRESULT SendRecv(const std::u16string& action, BidiRequest& request) override {
        if (!bound_) return E_HANDLE;
        if (action.empty() || request.Schema().empty()) return E_INVALIDARG;
        ChannelAddress address(BidiChannelPath(root_, printer_));
        if (!address.Valid()) return E_BIDI_NO_DEVICE;
        Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (socket.Get() < 0) return E_FAIL;
        // Sending and receiving share this deadline: if sending waits 300 ms, the reply has 700 ms
        // left.
        auto deadline = Clock::now() + std::chrono::milliseconds(kBidiReplyTimeoutMs);
        if (connect(socket.Get(), address.Get(), address.Size()) != 0) {
            // A non-blocking connect on a Unix socket finishes or fails at once. EAGAIN means the
            // listener's queue is full, so a server exists but is busy; other errors count as no
            // device.
            return errno == EAGAIN ? E_BIDI_TIMEOUT : E_BIDI_NO_DEVICE;
        }
        BidiWireRequest wire{Utf16ToUtf8(action), request.Schema(), request.InputType(),
                             request.Input()};
        if (!SendLine(socket.Get(), EncodeBidiRequest(wire), deadline)) return E_BIDI_TIMEOUT;
        auto line = ReceiveLine(socket.Get(), deadline);
        if (!line) return E_BIDI_TIMEOUT;
        std::string error;
        auto reply = DecodeBidiReply(*line, error);
        if (!reply) return E_FAIL;
        // Reached only with a fully decoded reply, so a failed exchange leaves an earlier answer
        // untouched. The S_OK below speaks for the exchange; the peer's own code is read through
        // GetResult.
        request.SetReply(reply->result, std::move(reply->entries));
        return S_OK;
    }

  private:
    std::filesystem::path root_;
    std::u16string printer_;
    bool bound_ = false;
};

}  // namespace

std::filesystem::path BidiChannelPath(const std::filesystem::path& root,
                                      const std::u16string& printer) {
    // FNV-1a over the UTF-8 name keeps the socket path short and free of
    // characters a printer name may hold.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // The bytes must be unsigned: as a signed char, 0xC3 would be widened with ones and alter the
    // upper hash bits, giving the socket another name.
    for (unsigned char c : Utf16ToUtf8(printer)) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.sock", static_cast<unsigned long long>(hash));
    return root / "bidi" / name;
}

std::unique_ptr<BidiSpl> CreateStoreBidiSpl(std::filesystem::path root) {
    return std::make_unique<StoreBidiSpl>(std::move(root));
}

std::string EncodeBidiRequest(const BidiWireRequest& request) {
    json line = {{"action", request.action},
                 {"schema", Utf16ToUtf8(request.schema)},
                 {"type", request.type},
                 {"data", ToHex(request.data)}};
    // Compact output stays on one line, because newlines inside strings are escaped and only the
    // appended one ends it. The replace handler substitutes bad UTF-8, where the default would
    // throw.
    return line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<BidiWireRequest> DecodeBidiRequest(const std::string& line, std::string& error) {
    // With exceptions off, broken text yields a discarded value, which is_object turns away. Each
    // contains precedes the [] on its key, since [] here would add a missing member.
    json value = json::parse(line, nullptr, false);
    if (!value.is_object() || !value.contains("action") || !value["action"].is_string() ||
        !value.contains("schema") || !value["schema"].is_string() || !value.contains("type") ||
        !IsType(value["type"]) || !value.contains("data") || !value["data"].is_string()) {
        error = "the request is not {action, schema, type, data}";
        return std::nullopt;
    }
    BidiWireRequest request;
    request.action = value["action"].get<std::string>();
    request.schema = Utf8ToUtf16(value["schema"].get<std::string>());
    request.type = value["type"].get<DWORD>();
    if (!FromHex(value["data"].get<std::string>(), request.data)) {
        error = "the request's data is not hexadecimal";
        return std::nullopt;
    }
    return request;
}

std::string EncodeBidiReply(const BidiWireReply& reply) {
    json entries = json::array();
    for (const auto& entry : reply.entries) {
        // Absent data travels as null, while present data travels as text even when it holds no
        // bytes, so DecodeBidiReply can tell them apart.
        entries.push_back({{"schema", Utf16ToUtf8(entry.schema)},
                           {"type", entry.type},
                           {"data", entry.data ? json(ToHex(*entry.data)) : json(nullptr)}});
    }
    json line = {{"result", static_cast<std::int64_t>(reply.result)}, {"entries", entries}};
    return line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<BidiWireReply> DecodeBidiReply(const std::string& line, std::string& error) {
    json value = json::parse(line, nullptr, false);
    if (!value.is_object() || !value.contains("result") || !IsResult(value["result"]) ||
        !value.contains("entries") || !value["entries"].is_array()) {
        error = "the reply is not {result, entries}";
        return std::nullopt;
    }
    BidiWireReply reply;
    reply.result = ToHresult(value["result"]);
    // One malformed entry rejects the whole reply, so the caller gets either all entries or none.
    for (const json& item : value["entries"]) {
        if (!item.is_object() || !item.contains("schema") || !item["schema"].is_string() ||
            !item.contains("type") || !IsType(item["type"]) || !item.contains("data")) {
            error = "a reply entry is not {schema, type, data}";
            return std::nullopt;
        }
        BidiReplyEntry entry;
        entry.schema = Utf8ToUtf16(item["schema"].get<std::string>());
        entry.type = item["type"].get<DWORD>();
        if (item["data"].is_string()) {
            std::vector<BYTE> bytes;
            if (!FromHex(item["data"].get<std::string>(), bytes)) {
                error = "a reply entry's data is not hexadecimal";
                return std::nullopt;
            }
            entry.data = std::move(bytes);
        } else if (!item["data"].is_null()) {
            error = "a reply entry's data is neither hexadecimal nor null";
            return std::nullopt;
        }
        reply.entries.push_back(std::move(entry));
    }
    return reply;
}

std::unique_ptr<BidiChannelListener> BidiChannelListener::Create(const std::filesystem::path& root,
                                                                 const std::u16string& printer,
                                                                 std::string& error) {
    std::filesystem::path path = BidiChannelPath(root, printer);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    ChannelAddress address(path);
    if (!address.Valid()) {
        error = "cannot make a socket address for " + path.string();
        return nullptr;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // bind refuses a name that already exists, so the removal must come first; finding no file is
    // normal and ignored.
    unlink(path.c_str());  // a socket left by a stand-in that died
    if (bind(fd, address.Get(), address.Size()) != 0 || listen(fd, 16) != 0) {
        error = "cannot listen on " + path.string() + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<BidiChannelListener>(new (std::nothrow) BidiChannelListener(fd, path));
}

// Removing the name makes later connects fail at once, which SendRecv reports as E_BIDI_NO_DEVICE.
BidiChannelListener::~BidiChannelListener() {
    close(fd_);
    unlink(path_.c_str());
}

bool BidiChannelListener::ServeOne(const Handler& handler) {
    Socket connection(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.Get() < 0) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(kBidiReplyTimeoutMs);
    auto line = ReceiveLine(connection.Get(), deadline);
    if (!line) return false;
    std::string error;
    auto request = DecodeBidiRequest(*line, error);
    BidiWireReply reply = request ? handler(*request) : BidiWireReply{E_INVALIDARG, {}};
    // A failed send is not reported: true says that the request was answered, not that the answer
    // arrived.
    SendLine(connection.Get(), EncodeBidiReply(reply), deadline);
    return true;
}
