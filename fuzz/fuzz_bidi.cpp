// Bidi requests and replies as they cross a printer's status channel: what
// decodes encodes and decodes again to the same.
#include "fuzz/fuzz_check.h"
#include "platform/bidi/bidi_store.h"

namespace {

// Order counts: the same entries in another sequence compare as different.
bool SameEntries(const std::vector<BidiReplyEntry>& a, const std::vector<BidiReplyEntry>& b) {
    // Must come first, since the loop indexes b by a's length and would run past a shorter b.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].schema != b[i].schema || a[i].type != b[i].type || a[i].data != b[i].data)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pointer and length keep zero bytes inside the line.
    std::string line(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (auto request = DecodeBidiRequest(line, error)) {
        // Decoded values are compared, not text, so the encoder may spell the line differently
        // from the input.
        auto again = DecodeBidiRequest(EncodeBidiRequest(*request), error);
        FUZZ_CHECK(again && again->action == request->action && again->schema == request->schema &&
                   again->type == request->type && again->data == request->data);
    }
    // Tried whether or not the line decoded as a request.
    if (auto reply = DecodeBidiReply(line, error)) {
        auto again = DecodeBidiReply(EncodeBidiReply(*reply), error);
        FUZZ_CHECK(again && again->result == reply->result &&
                   SameEntries(again->entries, reply->entries));
    }
    return 0;
}
