// The proof against the driver itself: its colours follow every colour
// setting in the direction the print does, and its shape is the print's,
// for every paper and orientation, checked against the real driver's stream.
#include "printhost/print_proof.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "platform/spool/spool.h"
#include "printhost/host_job.h"
#include "printhost/stream_reader.h"
#include "printhost/tests/photo_fixtures.h"

namespace {

namespace fs = std::filesystem;

const fs::path kLibrary = DriverLibrary("");

PDDevMode JobSettings(const std::string& paper, const std::string& orientation = "portrait") {
    PrintOptions options;
    options.paper = paper;
    options.orientation = orientation;
    PDDevMode settings{};
    OrientationChoice choice{};
    std::string error;
    EXPECT_TRUE(BuildJobSettings(options, kLibrary, settings, choice, error)) << error;
    return settings;
}

// Smooth ramps through the middle tones, one per channel, like a photo's.
RgbPicture Ramps(int width, int height) {
    return MakePicture(width, height, [=](int x, int y) {
        return std::tuple{40 + 180 * x / width, 40 + 180 * y / height,
                          40 + 90 * (x + y) / (width + height) + 60 * ((x / 64 + y / 64) % 2)};
    });
}

RgbPicture Proof(const RgbPicture& page, const PDDevMode& settings) {
    RgbPicture proof;
    std::string error;
    EXPECT_TRUE(MakeProof(page, settings, kLibrary, proof, error)) << error;
    return proof;
}

std::array<double, 3> Means(const RgbPicture& picture) {
    std::array<double, 3> sums{};
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) sums[i % 3] += picture.rgb[i];
    const double pixels = double(picture.rgb.size() / 3);
    return {sums[0] / pixels, sums[1] / pixels, sums[2] / pixels};
}

double MeanDifference(const RgbPicture& a, const RgbPicture& b) {
    EXPECT_EQ(a.rgb.size(), b.rgb.size());
    double sum = 0;
    for (std::size_t i = 0; i < std::min(a.rgb.size(), b.rgb.size()); ++i) {
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    }
    return sum / double(a.rgb.size());
}

// How much neighbouring pixels differ: what sharpening raises.
double Edges(const RgbPicture& picture) {
    double sum = 0;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* line = picture.Line(y);
        for (int i = 3; i < picture.width * 3; ++i) sum += std::abs(line[i] - line[i - 3]);
    }
    return sum / (double(picture.width) * picture.height);
}

TEST(PrintProof, APageWithTheDefaultsProvesAsItWasDrawn) {
    PDDevMode settings = JobSettings("5x7");
    settings.sharpness = 0;
    const RgbPicture page = Ramps(1568, 2128);
    const RgbPicture proof = Proof(page, settings);
    ASSERT_EQ(proof.width, page.width);
    ASSERT_EQ(proof.height, page.height);
    EXPECT_LT(MeanDifference(proof, page), 0.7);
}

enum Move { Falls = -1, Stays = 0, Rises = 1 };

// Each channel's mean moved as said from the base's.
void ExpectMoves(const std::array<double, 3>& means, const std::array<double, 3>& base,
                 const std::array<Move, 3>& moves) {
    for (int k = 0; k < 3; ++k) {
        const double change = means[k] - base[k];
        switch (moves[k]) {
            case Rises:
                EXPECT_GT(change, 2.0) << "channel " << k;
                break;
            case Falls:
                EXPECT_LT(change, -2.0) << "channel " << k;
                break;
            case Stays:
                EXPECT_NEAR(change, 0.0, 0.3) << "channel " << k;
                break;
        }
    }
}

// Each setting moves the proof's colours the way it moves the print's:
// the proof's means against those of the defaults' proof.
TEST(PrintProof, EveryColourSettingMovesTheProofItsWay) {
    const PDDevMode defaults = JobSettings("5x7");
    const RgbPicture page = Ramps(1568, 2128);
    const std::array<double, 3> base = Means(Proof(page, defaults));
    struct Case {
        const char* name;
        std::function<void(PDDevMode&)> edit;
        std::array<Move, 3> moves;  // red, green, blue
    };
    auto adjust = [](PDDevMode& s) { s.colorAdjust.adjustOn = 1; };
    const Case cases[] = {
        {"red correction up",
         [](PDDevMode& s) { s.colorCorrection = 1, s.correctionRed = 100; },
         {Rises, Stays, Stays}},
        {"blue correction down",
         [](PDDevMode& s) { s.colorCorrection = 1, s.correctionBlue = -100; },
         {Stays, Stays, Falls}},
        {"green brightness up",
         [&](PDDevMode& s) { adjust(s), s.colorAdjust.brightness[1] = 30; },
         {Stays, Rises, Stays}},
        {"gamma down",
         [&](PDDevMode& s) {
             adjust(s);
             // (The record is packed: no references to its fields.)
             s.colorAdjust.gamma[0] = s.colorAdjust.gamma[1] = s.colorAdjust.gamma[2] = -3;
         },
         {Falls, Falls, Falls}},
        {"a fine curve for all colours below the diagonal",
         [&](PDDevMode& s) {
             adjust(s);
             s.fineAdjust.fineOn = 1;
             PDFineChannel& all = s.fineAdjust.channels[3];
             all.pointCount = 3;
             const uint8_t xs[] = {0, 128, 255}, ys[] = {0, 80, 255};
             std::copy(xs, xs + 3, all.pointX);
             std::copy(ys, ys + 3, all.pointY);
         },
         {Falls, Falls, Falls}},
        {"the adjustment off",
         [](PDDevMode& s) { s.colorAdjust.brightness[0] = 80; },
         {Stays, Stays, Stays}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDDevMode settings = defaults;
        c.edit(settings);
        ExpectMoves(Means(Proof(page, settings)), base, c.moves);
    }
}

// Without the colour table (none, or system colour matching, which leaves
// it out as well) the print shows the page's levels through the printer's
// own colours: the proof moves away from the page, the same way both times.
TEST(PrintProof, LeavingOutTheColourTableShowsInTheProof) {
    const PDDevMode defaults = JobSettings("5x7");
    const RgbPicture page = Ramps(1568, 2128);
    const RgbPicture withTable = Proof(page, defaults);
    PDDevMode none = defaults, matching = defaults;
    none.conversionTable = 0;
    matching.colorMatching = 1;
    const RgbPicture withoutTable = Proof(page, none);
    EXPECT_GT(MeanDifference(withoutTable, withTable), 0.5);
    EXPECT_EQ(withoutTable.rgb, Proof(page, matching).rgb);
}

TEST(PrintProof, SharpnessShowsWhereItChangesThePicture) {
    PDDevMode settings = JobSettings("5x7");
    // Fine detail: a checkerboard of two-pixel squares.
    const RgbPicture page = MakePicture(1568, 2128, [](int x, int y) {
        const int v = (x / 2 + y / 2) % 2 ? 160 : 90;
        return std::tuple{v, v, v};
    });
    settings.sharpness = 0;
    const double none = Edges(Proof(page, settings));
    settings.sharpness = 7;
    const double hard = Edges(Proof(page, settings));
    settings.sharpness = 1;
    const double soft = Edges(Proof(page, settings));
    EXPECT_GT(hard, none * 1.05);
    EXPECT_LT(soft, none * 0.95);
}

// --- The proof's shape against the print's ---

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void Add(int x, int y) {
        left = std::min(left, x), top = std::min(top, y);
        right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
    }
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "[" << b.left << "," << b.top << " .. " << b.right << "," << b.bottom << ")";
}

enum class Ink { White, Red, Blue, Other };

// A picture of kinds of pixel, whatever it was made from.
struct InkMap {
    int width = 0, height = 0;
    std::vector<Ink> inks;
    Ink At(int x, int y) const { return inks[std::size_t(y) * width + x]; }
    Box BoxOf(std::function<bool(Ink)> wanted) const {
        Box box;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (wanted(At(x, y))) box.Add(x, y);
        return box;
    }
};

InkMap InksOfProof(const RgbPicture& proof) {
    InkMap map{proof.width, proof.height, {}};
    for (int y = 0; y < proof.height; ++y) {
        for (int x = 0; x < proof.width; ++x) {
            const uint8_t* p = proof.Line(y) + 3 * x;
            Ink ink = Ink::Other;
            if (p[0] > 235 && p[1] > 235 && p[2] > 235) ink = Ink::White;
            if (p[0] > 200 && p[1] < 60 && p[2] < 60) ink = Ink::Red;
            if (p[2] > 200 && p[0] < 60 && p[1] < 60) ink = Ink::Blue;
            map.inks.push_back(ink);
        }
    }
    return map;
}

// The print's samples are ink amounts: a light channel has a low value.
InkMap InksOfPrint(const StreamPrint& print, bool turnBack) {
    const int w = print.width, h = print.height;
    InkMap map{turnBack ? h : w, turnBack ? w : h, {}};
    map.inks.resize(std::size_t(w) * h);
    auto sample = [&](int plane, std::size_t i) {
        const BYTE* s = print.planes[plane].samples.data() + 2 * i;
        return (s[0] << 8) | s[1];
    };
    constexpr int kLight = 12000, kDense = 40000;
    for (int line = 0; line < h; ++line) {
        for (int dot = 0; dot < w; ++dot) {
            const std::size_t i = std::size_t(line) * w + dot;
            const int blue = sample(0, i), green = sample(1, i), red = sample(2, i);
            Ink ink = Ink::Other;
            if (red < kLight && green < kLight && blue < kLight) ink = Ink::White;
            if (red < kLight && green > kDense && blue > kDense) ink = Ink::Red;
            if (blue < kLight && red > kDense && green > kDense) ink = Ink::Blue;
            // Turned back: the print's dot runs up the page, its line across.
            const int x = turnBack ? line : dot, y = turnBack ? w - 1 - dot : line;
            map.inks[std::size_t(y) * map.width + x] = ink;
        }
    }
    return map;
}

bool IsPage(Ink ink) {
    return ink == Ink::Red || ink == Ink::Blue;
}
bool IsMarker(Ink ink) {
    return ink == Ink::Blue;
}

// The page's picture: red, with a blue mark in its top left corner.
RgbPicture MarkedPage(int width, int height) {
    return MakePicture(width, height, [](int x, int y) {
        return x < 60 && y < 40 ? std::tuple{0, 0, 255} : std::tuple{255, 0, 0};
    });
}

StreamContents PrintAlone(const PDDevMode& settings, const RgbPicture& page,
                          std::vector<BYTE>& stream) {
    std::vector<std::string> problems;
    std::string error;
    auto job =
        HostJob::Load(kLibrary, settings, OrientationChoice::Keep, PageFit::Fill, problems, error);
    EXPECT_TRUE(job && problems.empty()) << error;
    StreamContents contents;
    if (!job) return contents;
    EXPECT_TRUE(job->Begin(std::make_unique<NullSink>(), "proof test", true, error)) << error;
    RgbPicture photo = page;
    EXPECT_TRUE(job->PrintPhoto(std::move(photo), error)) << error;
    job->Finish();
    stream = job->StreamCopy();
    StreamError streamError;
    EXPECT_TRUE(ReadStream(stream, contents, streamError)) << streamError.expected;
    return contents;
}

// For every paper in both orientations: the proof is the print turned back
// upright (the mark at the page's top left), all of it for a border paper
// with its white border, only the page's part of it for the others.
TEST(PrintProof, EveryPaperProvesInThePrintsShape) {
    const char* papers[] = {"4x6", "5x7",        "6x8",        "4x6x2",      "2x6x2", "2x6x2-type2",
                            "6x6", "4x6-border", "5x7-border", "6x8-border", "5x5"};
    for (const char* paper : papers) {
        for (const char* orientation : {"portrait", "landscape"}) {
            SCOPED_TRACE(std::string(paper) + " " + orientation);
            const PDDevMode settings = JobSettings(paper, orientation);
            const RgbPicture page = MarkedPage(settings.pageWidthPx, settings.pageHeightPx);
            std::vector<BYTE> stream;
            const StreamContents printed = PrintAlone(settings, page, stream);
            ASSERT_EQ(printed.prints.size(), 1u);
            const InkMap proof = InksOfProof(Proof(page, settings));

            // Upright is the way that puts the mark at the page's top left.
            InkMap print = InksOfPrint(printed.prints[0], false);
            Box content = print.BoxOf(IsPage), mark = print.BoxOf(IsMarker);
            if (mark.left != content.left || mark.top != content.top) {
                print = InksOfPrint(printed.prints[0], true);
                content = print.BoxOf(IsPage), mark = print.BoxOf(IsMarker);
            }
            ASSERT_EQ(mark.left, content.left);
            ASSERT_EQ(mark.top, content.top);
            const bool border = settings.borderPlacement == 1;
            const int dx = border ? 0 : content.left, dy = border ? 0 : content.top;
            EXPECT_EQ(proof.width, border ? print.width : content.right - content.left);
            EXPECT_EQ(proof.height, border ? print.height : content.bottom - content.top);
            EXPECT_EQ(proof.BoxOf(IsPage), (Box{content.left - dx, content.top - dy,
                                                content.right - dx, content.bottom - dy}));
            EXPECT_EQ(proof.BoxOf(IsMarker),
                      (Box{mark.left - dx, mark.top - dy, mark.right - dx, mark.bottom - dy}));
            if (border) {
                EXPECT_EQ(proof.BoxOf([](Ink ink) { return ink != Ink::White; }),
                          proof.BoxOf(IsPage));
            }
        }
    }
}

}  // namespace
