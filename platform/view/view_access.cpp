/*
 * Decides whether an HTTP request may use the view, and makes the token and the cookie this
 * decision rests on. ParseViewAddress limits where the view can be served, MakeViewToken creates
 * the secret, and ViewAccess derives from the address and port the exact strings a request is
 * compared with. CheckViewRequest then tests host, origin and token in that order and returns the
 * first objection. Nothing here keeps state between calls.
 */
#include "platform/view/view_access.h"

#include <sys/random.h>

#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr int kLargestPort = 65535;

// Compares without stopping at the first difference, so the time taken
// tells nothing about how much of a guessed token was right.
bool SameSecret(const std::string& a, const std::string& b) {
    // The early return gives away the length at most, and tokens from MakeViewToken all have 64
    // characters.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Accepts a whole decimal number from 0 to largest. Five characters are enough for 65535; "80x"
// fails because parsing stops before the end, and "-1" parses but is below 0.
std::optional<int> ParseNumber(std::string_view text, int largest) {
    int value = 0;
    if (text.empty() || text.size() > 5) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > largest)
        return std::nullopt;
    return value;
}

bool IsLoopbackIpv4(std::string_view host) {
    int parts = 0;
    std::size_t start = 0;
    // The bound is inclusive so that a trailing dot yields one more, empty part, which ParseNumber
    // rejects: "127.0.0." fails at its fourth part.
    while (start <= host.size()) {
        std::size_t dot = host.find('.', start);
        std::string_view part = host.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        auto value = ParseNumber(part, 255);
        if (!value || part.size() > 3) return false;
        if (parts == 0 && *value != 127) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

// The value of cookie `name` in a Cookie header ("a=1; b=2").
std::optional<std::string> CookieValue(const std::string& header, const std::string& name) {
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        std::string_view pair(header.data() + at, end - at);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        std::size_t equals = pair.find('=');
        // The whole name must match, so the cookie of a view on port 8048 is not taken for that of
        // 8047. The first match wins, and the value may itself contain '='.
        if (equals != std::string_view::npos && pair.substr(0, equals) == name)
            return std::string(pair.substr(equals + 1));
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ViewAddress> ParseViewAddress(const std::string& text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string host = text.substr(0, colon);
    auto port = ParseNumber(std::string_view(text).substr(colon + 1), kLargestPort);
    if (!port || !IsLoopbackIpv4(host)) return std::nullopt;
    return ViewAddress{host, *port};
}

std::string MakeViewToken() {
    unsigned char bytes[kTokenBytes];
    std::size_t filled = 0;
    while (filled < kTokenBytes) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on until all 32 are filled.
        ssize_t n = getrandom(bytes + filled, kTokenBytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random numbers for the view's token");
        }
        filled += static_cast<std::size_t>(n);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA3 becomes "a3".
        token += kDigits[b >> 4];
        token += kDigits[b & 0xF];
    }
    return token;
}

// origin is built from the member host, so host must stay declared before it in the struct.
ViewAccess::ViewAccess(std::string token, const std::string& address, int port)
    : token(std::move(token)),
      host(address + ":" + std::to_string(port)),
      origin("http://" + host),
      // Cookies are shared by every port of a host: each view keeps its own.
      cookieName("svr47view-" + std::to_string(port)) {}

std::string ViewAccess::CookieHeader() const {
    return cookieName + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
}

ViewVerdict CheckViewRequest(const ViewAccess& access, const ViewRequestFacts& request) {
    if (request.host != access.host) return ViewVerdict::ForeignHost;
    // A missing Origin header is an empty optional, which is unequal to any string, so a change
    // without one is refused too.
    if (request.changesState && request.origin != access.origin) return ViewVerdict::ForeignOrigin;
    if (auto cookie = CookieValue(request.cookies, access.cookieName);
        cookie && SameSecret(*cookie, access.token))
        return ViewVerdict::Allowed;
    if (request.queryToken && SameSecret(*request.queryToken, access.token))
        return request.changesState ? ViewVerdict::Allowed : ViewVerdict::AllowedByQueryToken;
    return ViewVerdict::NoToken;
}
