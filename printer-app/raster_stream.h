// Reading a raster document (PWG raster, image/pwg-raster, or Apple raster,
// image/urf) as its bytes arrive, page by page and line by line, into 8-bit
// sRGB lines: the application's own reader, so that what a header claims is
// checked before any memory is taken for it.
//
// Each page header passes a gate first: every field the page's size and
// layout depend on is range-checked, the sizes are computed in 64 bits, and
// a header that does not add up is refused rather than guessed at. What a
// photo printer can print is taken: sRGB and RGB, sGray and black (ink: 0 is
// white), 8 or 16 bits a colour; anything else is refused with a message that
// says what the page was. The lines' run-length coding is decoded here too,
// with every run checked against the line and every line repeat against the
// page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class RasterFormat { Pwg, Apple };

enum class RasterColour {
    Rgb,    // red, green, blue (sRGB or device RGB)
    Grey,   // grey light: 0 is black
    Black,  // ink: 0 is white
};

struct RasterPage {
    int width = 0;
    int height = 0;
    RasterColour colour = RasterColour::Rgb;
    int bitsPerColour = 8;  // 8 or 16
    int resolution = 0;     // dots per inch across, as the header says
};

class RasterStream {
  public:
    // Reads up to `size` bytes into `buffer`: how many (0 at the end of the
    // document), or -1 with `error` set when the bytes cannot be had.
    using Source = std::function<long(uint8_t* buffer, std::size_t size, std::string& error)>;

    explicit RasterStream(Source source);

    // The next page's header, past the gate. False at the end of the
    // document (Error() empty) or at a fault (Error() says what).
    bool NextPage(RasterPage& page);
    // The current page's next line as width x 3 bytes of sRGB. False at a
    // fault (Error() says what): a truncated or damaged page.
    bool ReadLine(uint8_t* rgb);

    const std::string& Error() const { return error_; }
    RasterFormat Format() const { return format_; }
    // The page being read, from 1; 0 before the first.
    int PageNumber() const { return pageNumber_; }
    int LinesRead() const { return linesRead_; }

  private:
    bool ReadExactly(uint8_t* buffer, std::size_t size, bool& ended);
    bool ReadByte(uint8_t& byte);
    bool Fill();
    bool StartDocument();
    bool ReadPwgHeader(RasterPage& page, bool& ended);
    bool ReadAppleHeader(RasterPage& page, bool& ended);
    bool Refuse(const std::string& why);
    bool DecodeLine();
    void ConvertLine(uint8_t* rgb) const;

    Source source_;
    std::vector<uint8_t> buffer_;
    std::size_t bufferAt_ = 0, bufferEnd_ = 0;
    bool sourceEnded_ = false;
    bool started_ = false;
    bool failed_ = false;
    std::string error_;
    RasterFormat format_ = RasterFormat::Pwg;
    std::uint32_t declaredPages_ = 0;  // 0: the document does not say
    int pageNumber_ = 0;
    RasterPage page_;
    int bytesPerPixel_ = 0;
    std::vector<uint8_t> line_;  // the decoded line, as the document codes its pixels
    int repeatsLeft_ = 0;        // further uses of line_
    int linesRead_ = 0;
};
