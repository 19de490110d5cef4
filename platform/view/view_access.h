// Who may use the view. The view serves one person at the loopback address.
// The address the program prints carries a random token in its fragment
// ("http://127.0.0.1:PORT/#token=..."), which browsers never send: the page
// keeps it (in its tab's storage, which belongs to this origin only, port
// included) and sends it with every request of its own as the
// Authorization field ("Bearer <token>"). So no other port, site or user of
// the machine receives it, as it would a cookie (cookies ignore ports).
//
// The page's own files (the document and its script and style) are served
// to anyone who names the view's address correctly; everything that shows or
// changes the program needs the token. The Host field must name the served
// address and port exactly (a page of another site that rebinds its DNS name
// to the loopback address is turned away), and a request that changes
// anything must come from the view's own origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A loopback IPv4 address and port ("127.0.0.1:8047"); port 0 lets the
// system choose one.
struct ViewAddress {
    std::string host;
    int port = 0;
};
// Nothing when `text` is not exactly "127.<a>.<b>.<c>:<port>" in canonical
// decimal: no leading zeros (which some readers take for octal), no signs,
// port 0..65535.
std::optional<ViewAddress> ParseViewAddress(std::string_view text);

// A fresh token of 256 random bits as 64 hexadecimal digits.
std::string MakeViewToken();

struct ViewAccess {
    std::string token;
    std::string host;    // "127.0.0.1:8047", as the Host field must say
    std::string origin;  // "http://127.0.0.1:8047"

    ViewAccess(std::string token, const std::string& address, int port);
    // The address to open: the page, with the token in its fragment.
    std::string PageAddress() const;
};

// The parts of a request the decision needs.
struct ViewRequestFacts {
    bool changesState = false;
    bool pageFile = false;  // the page's document, script or style
    std::string host;
    std::optional<std::string> origin;
    std::optional<std::string> authorization;  // the field as sent
};

enum class ViewVerdict {
    Allowed,
    ForeignHost,
    ForeignOrigin,
    NoToken,
};
ViewVerdict CheckViewRequest(const ViewAccess& access, const ViewRequestFacts& request);
