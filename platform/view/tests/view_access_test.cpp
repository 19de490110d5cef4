// Who may use the view: the token, the Host field and the origin of changes,
// and the addresses it may be served on.
#include "platform/view/view_access.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Same length as a token from MakeViewToken, so the row with 64 b's passes the length check and is
// refused by the comparison of characters itself.
const std::string kToken(64, 'a');
const std::string kBearer = "Bearer " + kToken;
constexpr const char* kHost = "127.0.0.1:8047";
constexpr const char* kOrigin = "http://127.0.0.1:8047";

// The braces fill ViewRequestFacts by position, so this order must follow the members' order
// there. The two flags are both bool, and swapping them would compile without a word.
ViewRequestFacts Facts(bool changes, bool pageFile, std::string host,
                       std::optional<std::string> origin,
                       std::optional<std::string> authorization) {
    return {changes, pageFile, std::move(host), std::move(origin), std::move(authorization)};
}

}  // namespace

// Each row is one request against the same ViewAccess. Most rows spoil a single fact of a request
// that would pass, so the verdict names the check that caught it.
TEST(ViewAccessTest, RequestsAreAdmittedOnlyWithTokenHostAndOrigin) {
    ViewAccess access(kToken, "127.0.0.1", 8047);
    struct Case {
        const char* what;
        ViewRequestFacts facts;
        ViewVerdict verdict;
    };
    // Rows for page files show the order of the checks: a foreign Host is refused even for a file
    // that needs no token, and a change aimed at a page file loses that exemption and ends as
    // NoToken although its origin is right.
    const Case cases[] = {
        {"the page's files for anyone", Facts(false, true, kHost, {}, {}), ViewVerdict::Allowed},
        {"the screen with the token", Facts(false, false, kHost, {}, kBearer),
         ViewVerdict::Allowed},
        {"the scheme in any case", Facts(false, false, kHost, {}, "bearer " + kToken),
         ViewVerdict::Allowed},
        {"nothing", Facts(false, false, kHost, {}, {}), ViewVerdict::NoToken},
        {"wrong token", Facts(false, false, kHost, {}, "Bearer " + std::string(64, 'b')),
         ViewVerdict::NoToken},
        {"token prefix", Facts(false, false, kHost, {}, kBearer.substr(0, kBearer.size() - 1)),
         ViewVerdict::NoToken},
        {"token without its scheme", Facts(false, false, kHost, {}, kToken), ViewVerdict::NoToken},
        {"another scheme", Facts(false, false, kHost, {}, "Basic " + kToken), ViewVerdict::NoToken},
        {"rebound name", Facts(false, false, "attacker.example:8047", {}, kBearer),
         ViewVerdict::ForeignHost},
        {"rebound name, page", Facts(false, true, "attacker.example:8047", {}, {}),
         ViewVerdict::ForeignHost},
        {"localhost", Facts(false, false, "localhost:8047", {}, kBearer), ViewVerdict::ForeignHost},
        {"other port", Facts(false, false, "127.0.0.1:80", {}, kBearer), ViewVerdict::ForeignHost},
        {"change from the page", Facts(true, false, kHost, kOrigin, kBearer), ViewVerdict::Allowed},
        {"change from elsewhere", Facts(true, false, kHost, "http://attacker.example", kBearer),
         ViewVerdict::ForeignOrigin},
        {"change without origin", Facts(true, false, kHost, {}, kBearer),
         ViewVerdict::ForeignOrigin},
        {"change without token", Facts(true, false, kHost, kOrigin, {}), ViewVerdict::NoToken},
        {"change to a page file", Facts(true, true, kHost, kOrigin, {}), ViewVerdict::NoToken},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckViewRequest(access, c.facts), c.verdict) << c.what;
    }
    EXPECT_EQ(access.PageAddress(), std::string(kOrigin) + "/#token=" + kToken)
        << "the token rides in the fragment, which no request carries";
}

// Covers the parser alone and binds no socket. Rows marked false carry port 0 as a filler that is
// not compared.
TEST(ViewAccessTest, OnlyCanonicalLoopbackAddressesWithAPortAreServed) {
    struct Case {
        const char* text;
        bool valid;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:8047", true, 8047},
        {"127.1.2.3:0", true, 0},
        {"127.255.0.10:65535", true, 65535},
        {"0.0.0.0:8047", false, 0},
        {"192.168.1.5:8047", false, 0},
        {"localhost:8047", false, 0},
        {"127.0.0.1", false, 0},
        {"127.0.0.1:65536", false, 0},
        {"127.0.0.1:-1", false, 0},
        {"127.0.0:8047", false, 0},
        {"127.0.0.1.5:8047", false, 0},
        {"127.0.0.256:8047", false, 0},
        {"127.0.0.1:80x", false, 0},
        // Leading zeros read as octal by some (010 is 8), signs, blanks.
        {"127.0.0.010:8047", false, 0},
        {"127.0.0.01:8047", false, 0},
        {"0127.0.0.1:8047", false, 0},
        {"127.0.0.1:08047", false, 0},
        {"127.0.0.1:-0", false, 0},
        {"127.0.0.1:+80", false, 0},
        {"127.0.0.1:00", false, 0},
        {" 127.0.0.1:80", false, 0},
        {"127.0.0.1:80 ", false, 0},
        {"127.0.0.1 :80", false, 0},
        {"127..0.1:80", false, 0},
        {"127.0.0.1:", false, 0},
    };
    for (const Case& c : cases) {
        auto address = ParseViewAddress(c.text);
        EXPECT_EQ(address.has_value(), c.valid) << c.text;
        // Without this guard a row that failed to parse would read an empty optional. An address
        // accepted by mistake has already been reported by the check above.
        if (address && c.valid) {
            EXPECT_EQ(address->port, c.port) << c.text;
        }
    }
}

TEST(ViewAccessTest, TokensAreLongAndFresh) {
    std::set<std::string> tokens;
    // With 256 random bits a repeat among eight tokens is practically impossible, so one would
    // mean the bytes are not random at all.
    for (int i = 0; i < 8; ++i) {
        std::string token = MakeViewToken();
        EXPECT_EQ(token.size(), 64u) << "256 bits as hexadecimal digits";
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        tokens.insert(token);
    }
    // The set drops duplicates, so a smaller size means that two tokens were equal.
    EXPECT_EQ(tokens.size(), 8u);
}
