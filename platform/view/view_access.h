// Who may use the view. The view serves one person at the loopback address:
// the URL the program prints carries a random token, which the first page
// load trades for a cookie; every request must carry one of the two. The Host
// header must name the served address and port exactly (a page of another
// site that rebinds its DNS name to the loopback address is turned away), and
// a request that changes anything must come from the view's own origin.
#pragma once

#include <optional>
#include <string>

// A loopback IPv4 address and port ("127.0.0.1:8047"); port 0 lets the
// system choose one.
struct ViewAddress {
    std::string host;
    int port = 0;
};
// Nothing when `text` is no loopback IPv4 address with a port.
std::optional<ViewAddress> ParseViewAddress(const std::string& text);

// A fresh token of 256 random bits as 64 hexadecimal digits.
std::string MakeViewToken();

struct ViewAccess {
    std::string token;
    std::string host;    // "127.0.0.1:8047", as the Host header must say
    std::string origin;  // "http://127.0.0.1:8047"
    std::string cookieName;

    ViewAccess(std::string token, const std::string& address, int port);
    // The Set-Cookie value that keeps the token for the following requests.
    std::string CookieHeader() const;
};

// The parts of a request the decision needs.
struct ViewRequestFacts {
    bool changesState = false;
    std::string host;
    std::optional<std::string> origin;
    std::optional<std::string> queryToken;
    std::string cookies;  // the Cookie header as sent
};

enum class ViewVerdict {
    Allowed,
    AllowedByQueryToken,  // allowed; the answer should set the cookie
    ForeignHost,
    ForeignOrigin,
    NoToken,
};
ViewVerdict CheckViewRequest(const ViewAccess& access, const ViewRequestFacts& request);
