/*
 * Reads HTTP/1.x requests from bytes that arrive in pieces of any size, and builds the heads of
 * responses. Feed appends to a buffer and runs Step until a request is complete, refused or short
 * of bytes; each phase consumes what it can and names the next one. The head decides how the body
 * is read: by length, in chunks or not at all. Take hands over a finished request and makes the
 * reader ready for the next, whose first bytes may already be in the buffer. A refusal ends the
 * reading for good unless the phase is set anew.
 */
#include "platform/view/http_request.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::size_t kLongestChunkLine = 256;
// The largest number of 18 digits is below 10^18 and fits a 64-bit size_t, so reading a length
// cannot overflow there.
constexpr std::size_t kLongestLengthDigits = 18;

bool IsTokenChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// Visible characters, blanks and bytes of UTF-8 sequences: no controls.
bool IsFieldValue(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes of UTF-8 sequences would be negative where char is signed, and
        // would fail the test against 0x20.
        auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    });
}

bool IsTargetChar(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whether a comma-separated field value names `token` (case-insensitive).
bool ListHas(std::string_view list, std::string_view token) {
    // Only the list is folded, so `token` has to be passed in lower case. The copy must outlive
    // `rest`, which is a view into it.
    std::string lower = Lower(list);
    std::string_view rest = lower;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        if (Trim(rest.substr(0, comma)) == token) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

// Joins repeated fields in order: "a" and "b" give "a, b". The name must be in lower case, as
// ReadHead stores it. An absent field gives nullopt, while a present but empty one gives an empty
// string.
std::optional<std::string> HttpRequest::Field(std::string_view name) const {
    std::optional<std::string> value;
    for (const auto& [fieldName, fieldValue] : fields) {
        if (fieldName != name) continue;
        value = value ? *value + ", " + fieldValue : fieldValue;
    }
    return value;
}

std::string_view HttpRequest::Path() const {
    std::string_view path = target;
    return path.substr(0, path.find('?'));
}

HttpRequestReader::State HttpRequestReader::Feed(std::string_view bytes) {
    if (phase_ == Phase::Refused) return State::Refused;
    buffer_.append(bytes);
    for (;;) {
        Phase before = phase_;
        std::size_t size = buffer_.size();
        State state = Step();
        if (state != State::NeedMore) return state;
        // Both are compared because a step can change the phase without consuming bytes, or
        // consume bytes within one phase. Only when neither happened would another step repeat
        // itself.
        if (phase_ == before && buffer_.size() == size) return State::NeedMore;
    }
}

// Meant for after Complete. The buffer is kept, so a request sent right behind this one is not
// lost; a Feed, even of no bytes, is needed to read it.
HttpRequest HttpRequestReader::Take() {
    HttpRequest request = std::move(request_);
    request_ = HttpRequest{};
    phase_ = Phase::Head;
    return request;
}

HttpRequestReader::State HttpRequestReader::Refuse(int status, std::string reason) {
    phase_ = Phase::Refused;
    refusal_ = status;
    reason_ = std::move(reason);
    // The rest of the input has no known request boundary any more. Later calls of Feed return
    // before they append, so the buffer stays empty.
    buffer_.clear();
    return State::Refused;
}

HttpRequestReader::State HttpRequestReader::Step() {
    switch (phase_) {
        case Phase::Head:
            return ReadHead();
        case Phase::Body:
            return ReadBodyBytes(Phase::Done);
        case Phase::ChunkSize:
            return ReadChunkSize();
        case Phase::ChunkData:
            return ReadBodyBytes(Phase::ChunkEnd);
        case Phase::ChunkEnd:
            return ReadChunkEnd();
        case Phase::Trailer:
            return ReadTrailer();
        case Phase::Done:
            return State::Complete;
        case Phase::Refused:
            return State::Refused;
    }
    return State::Refused;
}

std::optional<std::string> HttpRequestReader::TakeLine(std::size_t longest) {
    std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) {
        // An unfinished line that is already too long comes back as blanks, one more than allowed,
        // so callers notice it by its size: 257 for a chunk line. The buffer is left as it is, so
        // the caller has to refuse. A finished line can be too long as well.
        if (buffer_.size() > longest) return std::string(longest + 1, ' ');
        return std::nullopt;
    }
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

namespace {

// The lines of a request head without their line ends, empty ones left out.
std::vector<std::string_view> NonEmptyLines(std::string_view head) {
    // The views point into the caller's text, which has to outlive them.
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        std::size_t newline = head.find('\n');
        std::string_view line = head.substr(0, newline);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        head.remove_prefix(newline == std::string_view::npos ? head.size() : newline + 1);
    }
    return lines;
}

}  // namespace

HttpRequestReader::State HttpRequestReader::ReadHead() {
    // Empty lines before a request are passed over.
    while (buffer_.starts_with("\r\n") || buffer_.starts_with("\n"))
        buffer_.erase(0, buffer_[0] == '\r' ? 2 : 1);
    std::size_t end = buffer_.find("\n\r\n");
    std::size_t bare = buffer_.find("\n\n");
    // npos is the largest size_t, so min picks whichever end was found, or the earlier of two. It
    // is left without the addition, which would wrap it to a small number. For "GET /
    // HTTP/1.1\r\n\r\n" the match is at 15 and the length is 18.
    std::size_t length = std::min(end == std::string::npos ? end : end + 3,
                                  bare == std::string::npos ? bare : bare + 2);
    if (length == std::string::npos) {
        // Checked while the end is still missing, so that a head without an end cannot grow the
        // buffer without bound.
        if (buffer_.size() > limits_.head) return Refuse(431, "request head too large");
        return State::NeedMore;
    }
    if (length > limits_.head) return Refuse(431, "request head too large");
    std::string head = buffer_.substr(0, length);
    buffer_.erase(0, length);

    const std::vector<std::string_view> lines = NonEmptyLines(head);
    if (lines.empty()) return Refuse(400, "malformed request line");
    std::string_view requestLine = lines.front();
    std::size_t first = requestLine.find(' ');
    // A request line needs exactly two blanks. A missing first blank carries npos on to `second`,
    // and a third blank is refused.
    std::size_t second = first == std::string_view::npos ? first : requestLine.find(' ', first + 1);
    if (second == std::string_view::npos ||
        requestLine.find(' ', second + 1) != std::string_view::npos)
        return Refuse(400, "malformed request line");
    std::string_view method = requestLine.substr(0, first);
    std::string_view target = requestLine.substr(first + 1, second - first - 1);
    std::string_view version = requestLine.substr(second + 1);
    if (!IsToken(method)) return Refuse(400, "malformed method");
    if (target.empty() || target.front() != '/' ||
        !std::all_of(target.begin(), target.end(), IsTargetChar))
        return Refuse(400, "malformed target");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return Refuse(version.starts_with("HTTP/") ? 505 : 400, "unsupported version");
    }
    request_.method = method;
    request_.target = target;
    request_.version = version;

    if (lines.size() - 1 > limits_.fields) return Refuse(431, "too many header fields");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // A line that starts with a blank would continue the field before it, an old form that is
        // refused here instead of joined.
        if (line.front() == ' ' || line.front() == '\t') return Refuse(400, "folded header field");
        std::size_t colon = line.find(':');
        // A blank between name and colon, as in "Host : x", fails here too, since a blank is not a
        // token character.
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon)))
            return Refuse(400, "malformed header field");
        std::string_view value = Trim(line.substr(colon + 1));
        if (!IsFieldValue(value)) return Refuse(400, "malformed header field");
        request_.fields.emplace_back(Lower(line.substr(0, colon)), std::string(value));
    }
    auto connection = request_.Field("connection");
    // HTTP/1.1 keeps the connection unless "close" is listed; HTTP/1.0 keeps it only when
    // "keep-alive" is.
    request_.keepAlive = version == "HTTP/1.1" ? !(connection && ListHas(*connection, "close"))
                                               : connection && ListHas(*connection, "keep-alive");
    return StartBody();
}

HttpRequestReader::State HttpRequestReader::StartBody() {
    auto coding = request_.Field("transfer-encoding");
    std::vector<std::string_view> lengths;
    // Collected one by one and not through Field, which would join two equal lengths into "5, 5",
    // no longer a number.
    for (const auto& [name, value] : request_.fields)
        if (name == "content-length") lengths.push_back(value);
    if (coding) {
        // A length beside a coding is how requests are smuggled past proxies.
        if (!lengths.empty()) return Refuse(400, "both a length and a transfer coding");
        if (Lower(Trim(*coding)) != "chunked") return Refuse(501, "unsupported transfer coding");
        phase_ = Phase::ChunkSize;
        return State::NeedMore;
    }
    if (lengths.empty()) {
        phase_ = Phase::Done;
        // The request is complete, yet NeedMore is right: the phase has changed, so Feed steps
        // once more and gets Complete from Done.
        return State::NeedMore;
    }
    // Repeated lengths are compared as text, so "5" twice passes while "5" and "05" conflict.
    for (std::string_view length : lengths)
        if (length != lengths.front()) return Refuse(400, "conflicting lengths");
    std::string_view digits = lengths.front();
    if (digits.empty() || digits.size() > kLongestLengthDigits ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Refuse(400, "malformed length");
    std::size_t length = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (length > limits_.body) return Refuse(413, "body too large");
    remaining_ = length;
    phase_ = length ? Phase::Body : Phase::Done;
    return State::NeedMore;
}

HttpRequestReader::State HttpRequestReader::ReadChunkSize() {
    auto line = TakeLine(kLongestChunkLine);
    if (!line) return State::NeedMore;
    if (line->size() > kLongestChunkLine) return Refuse(400, "malformed chunk");
    std::string_view size = *line;
    // Anything after a semicolon is a chunk extension and is ignored: "1A;x=y" gives "1A", which
    // is 26 bytes.
    size = Trim(size.substr(0, size.find(';')));
    constexpr std::size_t kLongestHexDigits = 8;
    if (size.empty() || size.size() > kLongestHexDigits) return Refuse(400, "malformed chunk");
    std::size_t value = 0;
    auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), value, 16);
    if (error != std::errc() || end != size.data() + size.size())
        return Refuse(400, "malformed chunk");
    // Written as a subtraction so that a huge chunk size cannot overflow a sum. It cannot go below
    // zero, because every earlier chunk passed this same check.
    if (value > limits_.body - request_.body.size()) return Refuse(413, "body too large");
    remaining_ = value;
    // A chunk of size 0 ends the body. It also leaves `remaining_` at 0, where ReadTrailer starts
    // its count.
    phase_ = value ? Phase::ChunkData : Phase::Trailer;
    return State::NeedMore;
}

HttpRequestReader::State HttpRequestReader::ReadBodyBytes(Phase then) {
    // Takes what has arrived, perhaps nothing, so a body may be spread over many calls of Feed.
    // Bytes beyond `remaining_` stay for the next phase.
    std::size_t taken = std::min(remaining_, buffer_.size());
    request_.body.append(buffer_, 0, taken);
    buffer_.erase(0, taken);
    remaining_ -= taken;
    if (remaining_ == 0) phase_ = then;
    return State::NeedMore;
}

HttpRequestReader::State HttpRequestReader::ReadChunkEnd() {
    // Only a line end may follow a chunk's data. Three bytes without a newline already come back
    // as blanks and are refused.
    auto line = TakeLine(2);
    if (!line) return State::NeedMore;
    if (!line->empty()) return Refuse(400, "malformed chunk");
    phase_ = Phase::ChunkSize;
    return State::NeedMore;
}

HttpRequestReader::State HttpRequestReader::ReadTrailer() {
    // Trailer fields are read past and dropped; they count against the head.
    auto line = TakeLine(limits_.head);
    if (!line) return State::NeedMore;
    if (line->size() > limits_.head) return Refuse(431, "trailer too large");
    // Here `remaining_` is the running total of trailer bytes, with two added per line for its
    // end. That bounds many short lines as well as a single long one.
    remaining_ += line->size() + 2;
    if (remaining_ > limits_.head) return Refuse(431, "trailer too large");
    if (line->empty()) {
        remaining_ = 0;
        phase_ = Phase::Done;
    }
    return State::NeedMore;
}

std::string_view HttpReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 415:
            return "Unsupported Media Type";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Error";
    }
}

// Ends with the blank line, so a body can follow directly. No field is added to those given: a
// Content-Length or Connection has to come from the caller.
std::string HttpResponseHead(int status,
                             const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
    head += HttpReasonPhrase(status);
    head += "\r\n";
    for (const auto& [name, value] : fields) head += name + ": " + value + "\r\n";
    head += "\r\n";
    return head;
}
