// The spool store's document and its change journal lines: what parses is
// written back and parses again to the same.
#include "fuzz/fuzz_check.h"
#include "platform/spool/change_journal.h"
#include "platform/spool/store_file.h"

// Feeds one input to two parsers: the whole text as a store document, then each newline-separated
// piece as a journal line. Rejected input ends that part of the test without complaint; accepted
// input must keep its meaning when written and read again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (auto store = ParseStoreData(text, error)) {
        std::string written = SerializeStoreData(*store);
        auto again = ParseStoreData(written, error);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(SerializeStoreData(*again) == written);
    }
    std::size_t start = 0;
    // The `<=` admits the piece after the last newline, even an empty one: "a\n" yields "a" and
    // then "".
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (auto entry = ParseJournalLine(text.substr(start, end - start))) {
            std::string line = JournalLine(*entry);
            FUZZ_CHECK(!line.empty() && line.back() == '\n');
            // Pieces cut from the input carry no newline, so the written one is dropped.
            auto again = ParseJournalLine(line.substr(0, line.size() - 1));
            FUZZ_CHECK(again && again->kind == entry->kind && again->job == entry->job &&
                       again->status == entry->status);
            FUZZ_CHECK(JournalLine(*again) == line);
        }
        start = end + 1;
    }
    return 0;
}
