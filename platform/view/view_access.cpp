/*
 * Decides whether a request may use the view, and makes the values that decision rests on.
 * ParseViewAddress accepts an address to serve on, MakeViewToken draws the secret, and ViewAccess
 * joins both into the exact strings that CheckViewRequest later compares with each request.
 * Nothing here keeps state between calls. Text is matched strictly, in one spelling only, except
 * for the letter case of the bearer scheme.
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
    // Leaving early here reveals only the length, which is the same for every token from
    // MakeViewToken.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// A decimal number as a person writes it: digits only (no sign), no leading
// zero.
std::optional<int> CanonicalNumber(std::string_view text, int largest) {
    // Five digits are enough for 65535 and always fit an int, so the conversion below cannot
    // overflow. "0" passes, while "00" and "080" do not.
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > largest) return std::nullopt;
    return value;
}

bool IsLoopbackIpv4(std::string_view host) {
    int parts = 0;
    for (;;) {
        std::size_t dot = host.find('.');
        // Without a further dot, `dot` is npos and substr takes all that is left. An empty part,
        // as in "127..0.1", is refused by CanonicalNumber.
        auto value = CanonicalNumber(host.substr(0, dot), 255);
        if (!value || (parts == 0 && *value != 127)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    // Refuses both "127.0.0" with three parts and "127.0.0.1.5" with five.
    return parts == 4;
}

// Must stay in lower case, since IsBearer lowers only the field's letters. The space belongs to
// it: its 7 characters are what CheckViewRequest cuts off before the token.
constexpr std::string_view kBearer = "bearer ";

// Whether an Authorization field names the bearer scheme (in any case).
bool IsBearer(std::string_view field) {
    if (field.size() < kBearer.size()) return false;
    for (std::size_t i = 0; i < kBearer.size(); ++i) {
        char c = field[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kBearer[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<ViewAddress> ParseViewAddress(std::string_view text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    auto port = CanonicalNumber(text.substr(colon + 1), kLargestPort);
    if (!port || !IsLoopbackIpv4(host)) return std::nullopt;
    return ViewAddress{std::string(host), *port};
}

std::string MakeViewToken() {
    unsigned char bytes[kTokenBytes];
    std::size_t filled = 0;
    while (filled < kTokenBytes) {
        // getrandom may be interrupted or deliver fewer bytes than asked, so the loop goes on from
        // where it stopped.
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
        token += kDigits[b >> 4];
        token += kDigits[b & 0xF];
    }
    return token;
}

// Members are set in the order the struct declares them, and origin is built from host, so host
// must stay declared before it.
ViewAccess::ViewAccess(std::string token, const std::string& address, int port)
    : token(std::move(token)),
      host(address + ":" + std::to_string(port)),
      origin("http://" + host) {}

std::string ViewAccess::PageAddress() const {
    return origin + "/#token=" + token;
}

ViewVerdict CheckViewRequest(const ViewAccess& access, const ViewRequestFacts& request) {
    if (request.host != access.host) return ViewVerdict::ForeignHost;
    // A missing origin is an empty optional, which equals no string, so a change without the field
    // is refused as well.
    if (request.changesState && request.origin != access.origin) return ViewVerdict::ForeignOrigin;
    if (request.pageFile && !request.changesState) return ViewVerdict::Allowed;
    std::string_view field;
    if (request.authorization) field = *request.authorization;
    if (IsBearer(field) && SameSecret(std::string(field.substr(kBearer.size())), access.token))
        return ViewVerdict::Allowed;
    return ViewVerdict::NoToken;
}
