// Who may use the view: the token, the Host header and the origin of changes.
#include "platform/view/view_access.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Sixty-four characters, as long as a token from MakeViewToken, so the row with 64 times 'b' gets
// past the length check and fails on its content.
const std::string kToken(64, 'a');

// Fills the struct by position, so the parameters must keep the order of the fields of
// ViewRequestFacts. An empty optional stands for a header or parameter that was not sent at all,
// which differs from one sent empty.
ViewRequestFacts Facts(bool changes, std::string host, std::optional<std::string> origin,
                       std::optional<std::string> queryToken, std::string cookies) {
    return {changes, std::move(host), std::move(origin), std::move(queryToken), std::move(cookies)};
}

}  // namespace

// Each row changes one thing about a good request, so its verdict can be traced to that thing. The
// rows with a foreign host or origin carry the right cookie, which shows that a valid token does
// not make up for either.
TEST(ViewAccessTest, RequestsAreAdmittedOnlyWithTokenHostAndOrigin) {
    ViewAccess access(kToken, "127.0.0.1", 8047);
    // The view's cookie comes second, so the lookup has to pass another cookie and the space after
    // the semicolon.
    const std::string cookie = "other=1; svr47view-8047=" + kToken;
    struct Case {
        const char* what;
        ViewRequestFacts facts;
        ViewVerdict verdict;
    };
    const Case cases[] = {
        {"cookie", Facts(false, "127.0.0.1:8047", {}, {}, cookie), ViewVerdict::Allowed},
        {"token in the address", Facts(false, "127.0.0.1:8047", {}, kToken, ""),
         ViewVerdict::AllowedByQueryToken},
        {"nothing", Facts(false, "127.0.0.1:8047", {}, {}, ""), ViewVerdict::NoToken},
        {"wrong token", Facts(false, "127.0.0.1:8047", {}, std::string(64, 'b'), ""),
         ViewVerdict::NoToken},
        {"token prefix", Facts(false, "127.0.0.1:8047", {}, kToken.substr(0, 63), ""),
         ViewVerdict::NoToken},
        {"another port's cookie",
         Facts(false, "127.0.0.1:8047", {}, {}, "svr47view-8048=" + kToken), ViewVerdict::NoToken},
        {"rebound name", Facts(false, "attacker.example:8047", {}, {}, cookie),
         ViewVerdict::ForeignHost},
        {"localhost", Facts(false, "localhost:8047", {}, {}, cookie), ViewVerdict::ForeignHost},
        {"other port", Facts(false, "127.0.0.1:80", {}, {}, cookie), ViewVerdict::ForeignHost},
        {"change from the page", Facts(true, "127.0.0.1:8047", "http://127.0.0.1:8047", {}, cookie),
         ViewVerdict::Allowed},
        {"change from elsewhere",
         Facts(true, "127.0.0.1:8047", "http://attacker.example", {}, cookie),
         ViewVerdict::ForeignOrigin},
        {"change without origin", Facts(true, "127.0.0.1:8047", {}, {}, cookie),
         ViewVerdict::ForeignOrigin},
        {"change from the page without token",
         Facts(true, "127.0.0.1:8047", "http://127.0.0.1:8047", {}, ""), ViewVerdict::NoToken},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckViewRequest(access, c.facts), c.verdict) << c.what;
    }
    EXPECT_EQ(access.CookieHeader(),
              "svr47view-8047=" + kToken + "; Path=/; HttpOnly; SameSite=Strict");
}

// Covers both ends of the port range (0 is accepted, 65536 and -1 are not), too few and too many
// address parts, a part above 255 and trailing text.
TEST(ViewAccessTest, OnlyLoopbackAddressesWithAPortAreServed) {
    struct Case {
        const char* text;
        bool valid;
        // Compared for accepted rows alone; the 0 in a refused row has no meaning.
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:8047", true, 8047}, {"127.1.2.3:0", true, 0},       {"0.0.0.0:8047", false, 0},
        {"192.168.1.5:8047", false, 0}, {"localhost:8047", false, 0},   {"127.0.0.1", false, 0},
        {"127.0.0.1:65536", false, 0},  {"127.0.0.1:-1", false, 0},     {"127.0.0:8047", false, 0},
        {"127.0.0.1.5:8047", false, 0}, {"127.0.0.256:8047", false, 0}, {"127.0.0.1:80x", false, 0},
    };
    for (const Case& c : cases) {
        auto address = ParseViewAddress(c.text);
        EXPECT_EQ(address.has_value(), c.valid) << c.text;
        // A wrongly refused address has already failed above, and the test on address keeps it
        // from being dereferenced.
        if (address && c.valid) {
            EXPECT_EQ(address->port, c.port) << c.text;
        }
    }
}

TEST(ViewAccessTest, TokensAreLongAndFresh) {
    std::set<std::string> tokens;
    for (int i = 0; i < 8; ++i) {
        std::string token = MakeViewToken();
        EXPECT_EQ(token.size(), 64u) << "256 bits as hexadecimal digits";
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        tokens.insert(token);
    }
    // The set drops duplicates, so eight entries mean that the eight tokens all differ.
    EXPECT_EQ(tokens.size(), 8u);
}
