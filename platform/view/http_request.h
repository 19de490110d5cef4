// HTTP/1.1 requests as the view reads them from a connection (RFC 9112): the
// request line, the header fields and a body, with every size bounded before
// anything is kept. A body comes with a Content-Length or in chunks; either
// way it is refused (413) as soon as it is known to be larger than the limit,
// before it is read. What the reader does not take is refused with the status
// the answer should carry.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;
    std::string target;  // the path and query, as sent ("/bitmap/17?v=3")
    std::string version;
    // Field names in lower case, values without surrounding blanks, in order.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
    bool keepAlive = false;

    // The value of a field; when it was sent more than once, the values
    // joined with ", " as the protocol defines.
    std::optional<std::string> Field(std::string_view name) const;
    // The target without its query.
    std::string_view Path() const;
};

struct HttpLimits {
    std::size_t head = 8 * 1024;  // request line and header fields
    std::size_t body = 64 * 1024;
    std::size_t fields = 64;
};

// Feeds on the bytes of one connection and gives its requests one by one
// (bytes of a following request stay for it).
class HttpRequestReader {
  public:
    enum class State { NeedMore, Complete, Refused };

    explicit HttpRequestReader(HttpLimits limits = {}) : limits_(limits) {}

    // Takes more bytes of the connection.
    State Feed(std::string_view bytes);
    // What the bytes so far give, without new ones.
    State Current() { return Feed({}); }
    // The complete request (after Complete); the reader goes on to the next.
    HttpRequest Take();
    // Whether the bytes of a request have begun to arrive.
    bool Started() const { return !buffer_.empty() || phase_ != Phase::Head; }
    // After Refused: the status to answer with, and why.
    int RefusalStatus() const { return refusal_; }
    const std::string& RefusalReason() const { return reason_; }

  private:
    enum class Phase { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done, Refused };

    State Refuse(int status, std::string reason);
    State Step();
    State ReadHead();
    State StartBody();
    State ReadChunkSize();
    // The `remaining_` bytes of the body or a chunk, then on to `then`.
    State ReadBodyBytes(Phase then);
    State ReadChunkEnd();
    State ReadTrailer();
    // The next line of the buffer (without its CRLF or LF), or nothing yet.
    std::optional<std::string> TakeLine(std::size_t longest);

    HttpLimits limits_;
    std::string buffer_;
    Phase phase_ = Phase::Head;
    HttpRequest request_;
    std::size_t remaining_ = 0;  // body or chunk bytes still to come
    int refusal_ = 0;
    std::string reason_;
};

// The head of an answer: status line and fields, the blank line included.
std::string HttpResponseHead(int status,
                             const std::vector<std::pair<std::string, std::string>>& fields);
std::string_view HttpReasonPhrase(int status);
