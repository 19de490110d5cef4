#include "common/printer_tables.h"

namespace {

// Printer record 301: 300 x 300 dpi, 450 copies, the eleven papers in list
// order (the first is the default paper).
constexpr SHORT kModel1[] = {300, 300, 450, 202, 11,  501, 504, 505,
                             511, 514, 515, 517, 520, 521, 522, 524};

// Paper records: code, paper mm (w, l), size mm (w, l), size in/10 (w, l),
// portrait offsets, landscape offsets, rotatePortrait, cutCode, twoUpMode,
// borderPlacement, border dots, border lines, print dots, print lines,
// resolution count, then one entry: pixel width, height, resX, resY.
constexpr SHORT k501[] = {501, 105, 158, 102, 152, 40,   60,   0, 0,    0,    0,   1,
                          1,   2,   0,   0,   0,   1864, 1228, 1, 1228, 1864, 300, 300};
constexpr SHORT k504[] = {504, 133, 183, 127, 178, 50,   70,   0, 0,    0,    0,   0,
                          0,   0,   0,   0,   0,   1568, 2128, 1, 1568, 2128, 300, 300};
constexpr SHORT k505[] = {505, 158, 206, 152, 203, 60,   80,   0, 0,    0,    0,   0,
                          0,   0,   0,   0,   0,   1864, 2422, 1, 1864, 2422, 300, 300};
constexpr SHORT k511[] = {511, 158, 232, 152, 229, 60,   90,   0, 0,    0,    0,   0,
                          1,   0,   0,   0,   0,   1864, 2730, 1, 1864, 2730, 300, 300};
constexpr SHORT k514[] = {514, 105, 158, 102, 152, 40,   60,   0, 0,    0,    0,   1,
                          5,   0,   0,   0,   0,   1864, 1228, 1, 1228, 1864, 300, 300};
constexpr SHORT k515[] = {515, 52, 158, 51, 152, 20,   60,  0, 0,   0,    0,   1,
                          5,   1,  0,   0,  0,   1864, 614, 1, 614, 1864, 300, 300};
constexpr SHORT k517[] = {517, 155, 158, 152, 152, 60,   60,   0, 0,    0,    0,   1,
                          0,   0,   0,   0,   0,   1864, 1820, 1, 1820, 1864, 300, 300};
constexpr SHORT k520[] = {520, 105, 158, 102, 152, 40,   60,   7, 8,    8,    7,   1,
                          0,   0,   1,   94,  71,  1864, 1228, 1, 1086, 1676, 300, 300};
constexpr SHORT k521[] = {521, 133, 183, 127, 178, 50,   70,   8, 7,    7,    8,   0,
                          0,   0,   1,   94,  71,  1568, 2128, 1, 1380, 1986, 300, 300};
constexpr SHORT k522[] = {522, 158, 206, 152, 203, 60,   80,   8, 7,    7,    8,   0,
                          0,   0,   1,   94,  71,  1864, 2422, 1, 1676, 2280, 300, 300};
constexpr SHORT k524[] = {524, 130, 133, 127, 127, 50,   50,   0, 0,    0,    0,   1,
                          0,   0,   0,   0,   0,   1568, 1524, 1, 1524, 1568, 300, 300};

constexpr StoredRecord kPrinters[] = {{301, kModel1}};

constexpr StoredRecord kPapers[] = {
    {302, k501}, {305, k504}, {306, k505}, {312, k511}, {315, k514}, {316, k515},
    {318, k517}, {321, k520}, {322, k521}, {323, k522}, {325, k524},
};

}  // namespace

std::span<const StoredRecord> PrinterRecords() {
    return kPrinters;
}

std::span<const StoredRecord> PaperRecords() {
    return kPapers;
}
