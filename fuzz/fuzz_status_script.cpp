// The printer stand-in's status script.
#include "fuzz/fuzz_check.h"
#include "tools/status_script.h"

// Parses the input as a status script and checks that an error text appears exactly when no steps
// do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto steps = ParseStatusScript(text, "fuzz", error);
    FUZZ_CHECK(steps.has_value() == error.empty());
    return 0;
}
