// The printer data stream read back, and its prints turned into pictures as
// `svr47 decode` does.
#include <span>

#include "fuzz/fuzz_check.h"
#include "printhost/stream_images.h"
#include "printhost/stream_reader.h"

// Reads the input as a printer stream and checks what the reader reports. A failure must name what
// it expected, at an offset within the input; a success must account for all the bytes, and the
// sizes of its planes and pictures must follow from the print's dimensions.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StreamContents contents;
    StreamError error;
    if (!ReadStream(std::span<const BYTE>(data, size), contents, error)) {
        FUZZ_CHECK(error.offset <= size && !error.expected.empty());
        return 0;
    }
    FUZZ_CHECK(contents.bytes == size);
    for (const StreamPrint& print : contents.prints) {
        // The width is widened first, so the product is formed in std::size_t.
        std::size_t pixels = std::size_t{print.width} * print.height;
        for (const StreamPlane& plane : print.planes)
            FUZZ_CHECK(plane.samples.size() == 2 * pixels);
        FUZZ_CHECK(PrintToRgb8(print).size() == 3 * pixels);
        if (print.finish) {
            FUZZ_CHECK(FinishToGray8(print).size() ==
                       std::size_t{print.finishWidth} * print.finishHeight);
        }
    }
    return 0;
}
