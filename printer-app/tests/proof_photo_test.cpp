// The proof photo's name as the browser sends it becomes a title the
// proof's window can show, whatever the bytes.
#include "printer-app/proof_photo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProofPhotoName, TheSentNameIsDecodedAndKeepsOnlyWhatATitleShows) {
    const std::string longName(120, 'a');
    const std::string accents = "%C3%A9t%C3%A9.jpg";  // "été.jpg"
    struct Case {
        std::string sent, shown;
    } cases[] = {
        {"beach%20party.png", "beach party.png"},
        {accents, "\xC3\xA9t\xC3\xA9.jpg"},
        {"a%0Ab%00c%7F.png", "abc.png"},                 // control characters go
        {"%FF%FEphoto.jpg", "photo.jpg"},                // bytes that are no UTF-8
        {"%E2%82", ""},                                  // a sequence cut short
        {"100%", "100%"},                                // a percent sign as it is
        {"..%2F..%2Fetc%2Fpasswd", "../../etc/passwd"},  // a title only, never a path
        {longName, std::string(100, 'a')},
        {std::string(99, 'a') + "%C3%A9", std::string(99, 'a')},  // not cut inside a character
    };
    for (const Case& c : cases) EXPECT_EQ(ShownPhotoName(c.sent), c.shown) << c.sent;
}

}  // namespace
