// The view's reading of HTTP requests: whole requests however the bytes
// arrive, and every size refused before it is read.
#include "platform/view/http_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = HttpRequestReader::State;

// In the order head, body, fields: 256 bytes, 64 bytes and 8 fields, small enough for the cases
// below to pass each limit with short input.
constexpr HttpLimits kSmall{256, 64, 8};

// Feeds `bytes` in pieces of `piece` bytes; the state after the last.
State FeedInPieces(HttpRequestReader& reader, const std::string& bytes, std::size_t piece) {
    State state = State::NeedMore;
    // Feeding ends as soon as the state is no longer NeedMore, so a request judged complete too
    // early shows up in the checks on its contents. substr shortens the last piece.
    for (std::size_t at = 0; at < bytes.size() && state == State::NeedMore; at += piece)
        state = reader.Feed(std::string_view(bytes).substr(at, piece));
    return state;
}

}  // namespace

// The same request is read whole, byte by byte and in sevens, so that pieces end inside line ends,
// names and the body; then three requests sent in one Feed are taken one after another.
TEST(HttpRequestReaderTest, RequestsComeWholeHoweverTheirBytesArrive) {
    // Content-Length 11 counts the ten characters of the JSON and its line feed. The repeated
    // field differs in case and has blanks around its second value, which must come out as "a, b".
    const std::string post =
        "POST /action?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8047\r\nContent-Type: application/json\r\n"
        "Content-Length: 11\r\nX-Twice: a\r\nx-twice:  b \r\n\r\n{\"a\":\"bc\"}\n";
    for (std::size_t piece : {post.size(), std::size_t{1}, std::size_t{7}}) {
        HttpRequestReader reader;
        ASSERT_EQ(FeedInPieces(reader, post, piece), State::Complete) << piece;
        HttpRequest request = reader.Take();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/action?x=1");
        EXPECT_EQ(request.Path(), "/action");
        EXPECT_EQ(request.Field("host"), "127.0.0.1:8047");
        EXPECT_EQ(request.Field("x-twice"), "a, b") << "repeated fields are one list";
        EXPECT_EQ(request.Field("origin"), std::nullopt);
        EXPECT_EQ(request.body, "{\"a\":\"bc\"}\n");
        EXPECT_TRUE(request.keepAlive);
    }

    // Chunks with an extension and a trailer; then a second request sent
    // with the first, and one with bare line feeds.
    HttpRequestReader reader;
    // The empty line before the first request must be skipped and "Chunked" accepted despite its
    // capital. The chunks of 4 and 3 bytes make the 7 of "abcdefg".
    ASSERT_EQ(reader.Feed("\r\nPOST /action HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n"
                          "4;name=x\r\nabcd\r\n3\r\nefg\r\n0\r\nTrailer: ignored\r\n\r\n"
                          "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
                          "GET /view.js HTTP/1.1\nConnection: close\n\n"),
              State::Complete);
    EXPECT_EQ(reader.Take().body, "abcdefg");
    // Current feeds no bytes, so this request can only come from what the reader kept when the
    // first was taken.
    ASSERT_EQ(reader.Current(), State::Complete);
    HttpRequest second = reader.Take();
    EXPECT_EQ(second.version, "HTTP/1.0");
    // Here the field turns keeping on for HTTP/1.0, below "close" turns it off for 1.1, and the
    // POST above had neither and is kept by default.
    EXPECT_TRUE(second.keepAlive);
    ASSERT_EQ(reader.Current(), State::Complete);
    HttpRequest third = reader.Take();
    EXPECT_EQ(third.target, "/view.js");
    EXPECT_FALSE(third.keepAlive);
    EXPECT_EQ(reader.Current(), State::NeedMore);
    // The server chooses between its idle and request times by Started, so nothing may be left
    // over once the last request is taken.
    EXPECT_FALSE(reader.Started());
}

// Each case goes in one Feed to a fresh reader and must give its status.
TEST(HttpRequestReaderTest, WhatItDoesNotTakeIsRefusedWithItsStatus) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    // Left without its blank line, so that each case can add its own fields and end the head
    // itself.
    const std::string head = "POST /action HTTP/1.1\r\nHost: h\r\n";
    // The sizes are hexadecimal and just pass the 64-byte body: 41 is 65, and 20 then 21 are 32 +
    // 33 = 65. The bytes of the chunk that goes too far are not in the input, so the refusal must
    // come from its size line alone.
    const Case cases[] = {
        {"a length beyond the limit, before the body", head + "Content-Length: 65\r\n\r\n", 413},
        {"a length of 300 MiB", head + "Content-Length: 314572800\r\n\r\n", 413},
        {"a chunk beyond the limit, before its bytes",
         head + "Transfer-Encoding: chunked\r\n\r\n41\r\n", 413},
        {"chunks that add up beyond the limit",
         head + "Transfer-Encoding: chunked\r\n\r\n20\r\n" + std::string(32, 'x') + "\r\n21\r\n",
         413},
        {"a huge chunk size", head + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", 400},
        {"a chunk without its line end", head + "Transfer-Encoding: chunked\r\n\r\n1\r\nxyz\r\n",
         400},
        {"a length and a coding", head + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         400},
        {"two different lengths", head + "Content-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
        {"a signed length", head + "Content-Length: +3\r\n\r\n", 400},
        {"another coding", head + "Transfer-Encoding: gzip\r\n\r\n", 501},
        {"a head beyond the limit", "GET /" + std::string(300, 'a'), 431},
        {"a complete head beyond the limit", "GET /" + std::string(300, 'a') + " HTTP/1.1\r\n\r\n",
         431},
        {"a field without a colon", "GET / HTTP/1.1\r\n" + std::string(36, 'x') + "\r\n\r\n", 400},
        {"too many fields",
         [] {
             std::string many = "GET / HTTP/1.1\r\n";
             // Nine fields against a limit of 8. The whole head is only 16 + 9 * 6 + 2 = 72 bytes,
             // well under 256, so the 431 must come from the count.
             for (int i = 0; i < 9; ++i) many += "A: 1\r\n";
             return many + "\r\n";
         }(),
         431},
        {"a folded field", "GET / HTTP/1.1\r\nA: 1\r\n 2\r\n\r\n", 400},
        {"a blank before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},
        {"a control in a value", std::string("GET / HTTP/1.1\r\nA: \x01\r\n\r\n"), 400},
        {"a target in absolute form", "GET http://h/ HTTP/1.1\r\n\r\n", 400},
        {"two blanks", "GET  / HTTP/1.1\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"a later version", "GET / HTTP/2.0\r\n\r\n", 505},
        {"a carriage return alone", "\r\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        HttpRequestReader reader(kSmall);
        EXPECT_EQ(reader.Feed(c.bytes), State::Refused) << c.what;
        EXPECT_EQ(reader.RefusalStatus(), c.status) << c.what << ": " << reader.RefusalReason();
        // Even a well-formed request must not revive the reader: after a refusal it cannot be
        // known where the next request begins.
        EXPECT_EQ(reader.Feed("GET / HTTP/1.1\r\n\r\n"), State::Refused) << "refused for good";
    }
}
