// The printer's record as its one store, without a server: the vendor
// attributes' table (definition, values, edits), IPP values as typed record
// edits, the record a job prints with, the IPP defaults a record shows, the
// atomic record file; and which clients are on the machine running the
// application.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "printer-app/atomic_file.h"
#include "printer-app/driver_settings.h"
#include "printer-app/job_record.h"
#include "printer-app/printer_store.h"
#include "printer-app/record_choices.h"
#include "printer-app/vendor_attributes.h"
#include "printhost/devmode_fields.h"
#include "printhost/host_job.h"
#include "printhost/settings_files.h"

namespace {

namespace fs = std::filesystem;

// The library is resolved on the first call and kept for the rest of the run, so the helpers and
// tests here work with the same path and pay for the lookup once.
const fs::path& Library() {
    static const fs::path library = DriverLibrary("");
    return library;
}

// Each call gives a fresh record, so a test may edit its copy freely. The check is an EXPECT
// because ASSERT needs a function returning void; after a failure the caller still goes on with
// the record as it stands.
PDDevMode Defaults() {
    PDDevMode record{};
    std::string error;
    EXPECT_TRUE(ModelDefaultRecord(Library(), record, error)) << error;
    return record;
}

// The defaults with fields set by name, as a property sheet leaves them.
PDDevMode RecordWith(std::initializer_list<std::pair<const char*, long long>> fields) {
    PDDevMode record = Defaults();
    std::vector<LabelledEdit> edits;
    // The field's name also serves as the edit's label. It must be a name FindField knows, since
    // the result is passed on unchecked.
    for (auto [name, value] : fields) edits.push_back({{FindField(name), value}, name});
    std::string error;
    EXPECT_TRUE(EditRecord(Library(), record, edits, error)) << error;
    return record;
}

// Returns the table's own entry, not a copy, because a VendorValue holds the attribute's address
// and that must stay valid after this call.
const VendorAttribute& Attribute(const char* name) {
    const VendorAttribute* attribute = FindVendorAttribute(name);
    EXPECT_NE(attribute, nullptr) << name;
    return *attribute;
}

// Reads the text with VendorValueOfText. Text that is refused fails the test, and the number 0
// stands in so that the caller still has a value to go on with.
VendorValue Value(const char* name, const char* text) {
    std::string error;
    std::optional<VendorValue> value = VendorValueOfText(Attribute(name), text, error);
    EXPECT_TRUE(value) << error;
    return value.value_or(VendorValue{&Attribute(name), 0});
}

// Job attributes as a client sends them, looked up as the server does.
class JobAttributes {
  public:
    JobAttributes() : ipp_(ippNew()) {}
    ~JobAttributes() { ippDelete(ipp_); }
    // The object owns its IPP message and deletes it in the destructor; a copy would delete the
    // same message a second time.
    JobAttributes(const JobAttributes&) = delete;
    JobAttributes& operator=(const JobAttributes&) = delete;

    ipp_t* Ipp() { return ipp_; }
    JobAttributeLookup Lookup() {
        // IPP_TAG_ZERO finds the attribute whatever its value type, so one sent with the wrong
        // type reaches the type checks instead of seeming absent. The function holds `this` and
        // must not outlive the object.
        return [this](const char* name) { return ippFindAttribute(ipp_, name, IPP_TAG_ZERO); };
    }
    // The first of two steps: the attributes become a JobAsks without any stored record. Settings
    // and Refusal then lay it over a record with JobSettingsOf.
    JobAsks Asks() {
        JobAsks asks;
        std::string error;
        EXPECT_TRUE(JobAsksOf(Lookup(), asks, error)) << error;
        return asks;
    }
    // The job's settings over `stored`; the test fails when there are none.
    JobSettings Settings(const PDDevMode& stored,
                         pappl_scaling_t defaultScaling = PAPPL_SCALING_AUTO) {
        JobSettings settings;
        std::string error;
        EXPECT_TRUE(JobSettingsOf(Asks(), stored, defaultScaling, Library(), settings, error))
            << error;
        return settings;
    }
    // Why the job's attributes are refused; empty when they are not.
    std::string Refusal(const PDDevMode& stored) {
        JobAsks asks;
        JobSettings settings;
        std::string error;
        // Either step may refuse, and the second runs only when the first has accepted, so `error`
        // comes from the step that stopped the job.
        if (JobAsksOf(Lookup(), asks, error) &&
            JobSettingsOf(asks, stored, PAPPL_SCALING_AUTO, Library(), settings, error)) {
            return {};
        }
        return error;
    }

    void Keyword(const char* name, const char* value) {
        ippAddString(ipp_, IPP_TAG_JOB, IPP_TAG_KEYWORD, name, nullptr, value);
    }
    // The tag can be changed because print-quality and orientation-requested are enums in IPP, not
    // plain integers.
    void Integer(const char* name, int value, ipp_tag_t tag = IPP_TAG_INTEGER) {
        ippAddInteger(ipp_, IPP_TAG_JOB, tag, name, value);
    }
    // A media-col by size in hundredths of millimetres, with margins or
    // without any margin attribute (-1).
    void MediaCol(int width, int length, int margin) {
        // Members of a collection belong to no attribute group, hence IPP_TAG_ZERO inside and
        // IPP_TAG_JOB for media-col itself. ippAddCollection takes its own reference, so each
        // ippDelete here gives up just this function's hold.
        ipp_t* col = ippNew();
        ipp_t* size = ippNew();
        ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", width);
        ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", length);
        ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
        ippDelete(size);
        // Zero and -1 are different requests: 0 sends four margins of zero, which asks for a
        // borderless paper, while -1 sends none and leaves the stored record to decide on the
        // border.
        if (margin >= 0) {
            for (const char* side : {"media-left-margin", "media-right-margin", "media-top-margin",
                                     "media-bottom-margin"}) {
                ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, side, margin);
            }
        }
        ippAddCollection(ipp_, IPP_TAG_JOB, "media-col", col);
        ippDelete(col);
    }

  private:
    ipp_t* ipp_;
};

// Each value is set on a new copy of the starting record, so no case builds on the one before. The
// second start has many fields away from their defaults; an edit that wrongly put another field
// back to its default would pass unseen with the first start alone.
TEST(VendorAttributes, EveryValueGivenIsWhatTheRecordThenShowsAndNothingElseChanges) {
    const PDDevMode starts[] = {
        Defaults(),
        RecordWith({{"colorCorrection", 1},
                    {"correctionRed", -40},
                    {"colorMatching", 1},
                    {"dmICMMethod", 2},
                    {"printFinish", 1},
                    {"outputPlace", 1}}),
    };
    for (const PDDevMode& start : starts) {
        for (const VendorAttribute& attribute : VendorAttributes()) {
            std::vector<long long> values;
            if (attribute.syntax == VendorSyntax::Keyword) {
                // A keyword attribute's value is its index in `choices`, so two choices give the
                // values 0 and 1.
                for (std::size_t i = 0; i < attribute.choices.size(); ++i) values.push_back(i);
            } else {
                const DevModeField* field = FindField(attribute.field);
                ASSERT_NE(field, nullptr) << attribute.name;
                // Both ends of the range, then zero and one: svr47-correction-red, from -200 to
                // 200, is tried with -200, 200, 0 and 1. Zero and one matter for the corrections,
                // where the value also decides whether colorCorrection is on.
                values = {field->min, field->max, 0, 1};
            }
            for (long long v : values) {
                const VendorValue value{&attribute, v};
                PDDevMode record = start;
                std::string error;
                // VendorEdits is given the starting record as well as the value, since the fields
                // to edit can depend on what the record holds, as they do for the corrections.
                ASSERT_TRUE(EditRecord(Library(), record, VendorEdits({value}, start), error))
                    << VendorText(value) << ": " << error;
                EXPECT_EQ(VendorValueOfRecord(attribute, record).value, v)
                    << attribute.name << " " << VendorText(value);
                for (const VendorAttribute& other : VendorAttributes()) {
                    // Attributes are told apart by address, which works because both loops walk
                    // the same table.
                    if (&other == &attribute) continue;
                    // The others are compared with what they showed in `start`, so a value that
                    // moved along with the edited one is reported under both names.
                    EXPECT_EQ(VendorValueOfRecord(other, record).value,
                              VendorValueOfRecord(other, start).value)
                        << other.name << " after " << attribute.name << " " << VendorText(value);
                }
            }
        }
    }
}

TEST(VendorAttributes, ThePrinterOffersTheTableWithTheRecordsValuesAsDefaults) {
    const PDDevMode record = RecordWith({{"sharpness", 2}, {"outputPlace", 2}, {"printFinish", 1}});
    pappl_pr_driver_data_t data{};
    ipp_t* attributes = ippNew();
    AddVendorAttributes(data, attributes, record);
    // An ASSERT, because the loop below uses data's count to index the table.
    ASSERT_EQ(data.num_vendor, static_cast<int>(VendorAttributes().size()));
    const std::string strings = VendorStrings();
    for (int i = 0; i < data.num_vendor; ++i) {
        const VendorAttribute& attribute = VendorAttributes()[static_cast<std::size_t>(i)];
        const std::string name = data.vendor[i];
        // The names must stand in the table's order: position i in data.vendor is position i in
        // VendorAttributes().
        EXPECT_EQ(name, attribute.name);
        EXPECT_NE(strings.find("\"" + name + "\" = \"" + attribute.label + "\";"),
                  std::string::npos);
        ipp_attribute_t* def =
            ippFindAttribute(attributes, (name + "-default").c_str(), IPP_TAG_ZERO);
        ipp_attribute_t* sup =
            ippFindAttribute(attributes, (name + "-supported").c_str(), IPP_TAG_ZERO);
        ASSERT_TRUE(def && sup) << name;
        // The expected default is read from the record, not from the table, so a printer whose
        // record was changed must offer the changed values.
        const VendorValue shown = VendorValueOfRecord(attribute, record);
        if (attribute.syntax == VendorSyntax::Integer) {
            EXPECT_EQ(ippGetInteger(def, 0), shown.value) << name;
            int high = 0;
            const DevModeField* field = FindField(attribute.field);
            // ippGetRange returns the lower end and writes the upper one to `high`.
            EXPECT_EQ(ippGetRange(sup, 0, &high), field->min) << name;
            EXPECT_EQ(high, field->max) << name;
        } else {
            EXPECT_STREQ(ippGetString(def, 0, nullptr), VendorText(shown).c_str()) << name;
            ASSERT_EQ(ippGetCount(sup), static_cast<int>(attribute.choices.size())) << name;
            for (std::size_t k = 0; k < attribute.choices.size(); ++k) {
                // Held as a std::string so that the comparison below is of the text and not of two
                // pointers.
                const std::string keyword = attribute.choices[k].keyword;
                EXPECT_EQ(ippGetString(sup, static_cast<int>(k), nullptr), keyword);
                // The search stops at the opening quote of the text: each keyword must have an
                // entry, whatever its wording.
                EXPECT_NE(strings.find("\"" + name + "." + keyword + "\" = \""), std::string::npos);
            }
        }
    }
    ippDelete(attributes);
    // The loop compares values that both come through the table. These two lines tie it to fixed
    // words: outputPlace 2 is "lower" and printFinish 1 is "matte".
    EXPECT_EQ(VendorText(VendorValueOfRecord(Attribute("svr47-output-place"), record)), "lower");
    EXPECT_EQ(VendorText(VendorValueOfRecord(Attribute("svr47-finish"), record)), "matte");
}

// The corrections count only while colorCorrection is on; values kept while
// it is off do not come back when one correction is named.
TEST(VendorAttributes, CorrectionsTurnTheirSwitchAndForgetValuesKeptWhileOff) {
    // The record still holds red 30, but with the switch off it has no effect, so the attribute
    // shows 0.
    const PDDevMode off = RecordWith({{"colorCorrection", 0}, {"correctionRed", 30}});
    EXPECT_EQ(VendorValueOfRecord(Attribute("svr47-correction-red"), off).value, 0);
    PDDevMode record = off;
    std::string error;
    // Naming green 5 turns the switch on, which would bring the kept red 30 to life. The edits
    // must therefore also clear the corrections not named: the record ends with red 0, green 5 and
    // blue 0.
    ASSERT_TRUE(EditRecord(Library(), record,
                           VendorEdits({Value("svr47-correction-green", "5")}, off), error))
        << error;
    EXPECT_EQ(record.colorCorrection, 1);
    EXPECT_EQ(record.correctionRed, 0);
    EXPECT_EQ(record.correctionGreen, 5);
    EXPECT_EQ(record.correctionBlue, 0);
    const PDDevMode on = record;
    // With red and blue already 0, green 0 leaves no correction, and the switch must go off with
    // it.
    ASSERT_TRUE(EditRecord(Library(), record,
                           VendorEdits({Value("svr47-correction-green", "0")}, on), error))
        << error;
    EXPECT_EQ(record.colorCorrection, 0);
}

TEST(VendorAttributes, RefusesValuesThePrinterDoesNotOfferNamingTheAttribute) {
    struct Case {
        const char* name;
        std::function<void(ipp_t*, const char*)> add;
        const char* said;
    } cases[] = {
        {"svr47-sharpness",
         [](ipp_t* ipp, const char* name) {
             // One above the highest value offered, 7.
             ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, name, 8);
         },
         "8 is not a number from 0 to 7"},
        {"svr47-correction-red",
         [](ipp_t* ipp, const char* name) {
             // One below the lowest value offered, -200; a check of the upper end alone would let
             // it through.
             ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, name, -201);
         },
         "-201 is not a number from -200 to 200"},
        {"svr47-sharpness",
         [](ipp_t* ipp, const char* name) {
             // The text "6" would be in range as a number, so what is refused here is the type and
             // not the value.
             ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_KEYWORD, name, nullptr, "6");
         },
         "must be one integer"},
        {"svr47-finish",
         [](ipp_t* ipp, const char* name) {
             // 1 is the index of "matte" inside the program, but a client has to send the keyword.
             ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, name, 1);
         },
         "must be one keyword (none, matte)"},
        {"svr47-finish",
         [](ipp_t* ipp, const char* name) {
             ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_KEYWORD, name, nullptr, "glossy");
         },
         "'glossy' is not one of none, matte"},
        {"svr47-output-place",
         [](ipp_t* ipp, const char* name) {
             // Both keywords are offered and either would do alone; they are refused for being
             // two.
             const char* two[] = {"upper", "lower"};
             ippAddStrings(ipp, IPP_TAG_JOB, IPP_TAG_KEYWORD, name, 2, nullptr, two);
         },
         "must be one keyword"},
    };
    for (const Case& c : cases) {
        JobAttributes job;
        c.add(job.Ipp(), c.name);
        const std::string refusal = job.Refusal(Defaults());
        // rfind from position 0 can match just at the start, so this demands that the message
        // begin with the attribute's name.
        EXPECT_EQ(refusal.rfind(c.name, 0), 0u) << refusal;
        EXPECT_NE(refusal.find(c.said), std::string::npos) << refusal;
    }
    // Trailing letters, no text, a sign without digits, and a number beyond the 64-bit range must
    // each be refused, not read in part or cut down to fit.
    for (const char* text : {"12x", "", "+", "99999999999999999999"}) {
        std::string error;
        EXPECT_FALSE(VendorValueOfText(Attribute("svr47-correction-green"), text, error)) << text;
        EXPECT_NE(error.find("svr47-correction-green"), std::string::npos) << error;
    }
}

TEST(JobRecord, AJobNamingNothingPrintsTheStoredRecord) {
    const PDDevMode records[] = {
        RecordWith({{"dmPaperSize", 504}, {"printSpeed", 2}}),  // UltraFine 13x18
        RecordWith({{"dmPaperSize", 522}, {"printFinish", 1}, {"sharpness", 1}, {"dmCopies", 3}}),
        RecordWith({{"dmPaperSize", 514},
                    {"colorCorrection", 1},
                    {"correctionRed", -30},
                    {"correctionBlue", 45},
                    {"colorMatching", 1},
                    {"dmICMMethod", 2},
                    {"outputPlace", 2}}),
        RecordWith(
            {{"dmPaperSize", 524}, {"printSpeed", 0}, {"conversionTable", 0}, {"dmScale", 80}}),
    };
    // The process id in the name keeps test programs running at the same time from writing over
    // each other's file.
    const fs::path file = fs::temp_directory_path() / ("svr47-record-" + std::to_string(getpid()));
    for (const PDDevMode& stored : records) {
        JobAttributes job;
        JobSettings settings = job.Settings(stored);
        // What `svr47 print --devmode` prints for the same record.
        std::string error;
        // The expected record takes the other way round: the stored bytes go to a file, and
        // BuildJobSettings reads them back through the --devmode option.
        ASSERT_TRUE(WriteOutputFile(file.string(), &stored, sizeof stored, error)) << error;
        PrintOptions options;
        options.devmode = file.string();
        PDDevMode expected{};
        OrientationChoice orientation = OrientationChoice::Keep;
        ASSERT_TRUE(BuildJobSettings(options, Library(), expected, orientation, error)) << error;
        // The whole structure is compared byte for byte, so a difference in a field that no test
        // names is found too. That is why `expected` starts zeroed.
        EXPECT_EQ(std::memcmp(&settings.record, &expected, sizeof expected), 0)
            << stored.dm.dmPaperSize;
        // A job that names no orientation leaves the choice automatic, whatever the record holds.
        EXPECT_EQ(settings.orientation, OrientationChoice::Auto);
        // Of the four papers, automatic scaling fits the image inside 522 and fills 504, 514 and
        // 524.
        EXPECT_EQ(settings.fit, stored.dm.dmPaperSize == 522 ? PageFit::Fit : PageFit::Fill);
    }
    fs::remove(file);
}

// A stored record of the 5x7 paper whose speed, finish, colour matching and
// red correction a job may or may not change.
PDDevMode UltraFineRecord() {
    return RecordWith({{"dmPaperSize", 504},
                       {"printSpeed", 2},
                       {"printFinish", 1},
                       {"colorMatching", 1},
                       {"dmICMMethod", 2},
                       {"colorCorrection", 1},
                       {"correctionRed", 10}});
}

// What a job names, and what the record it gives must hold.
struct NamedCase {
    const char* what;
    // A reference, so the record must outlive the case; the tests below keep theirs in local
    // variables declared before the call.
    const PDDevMode& stored;
    std::function<void(JobAttributes&)> name;
    std::function<void(const PDDevMode&)> check;
};

void ExpectEachRecord(std::initializer_list<NamedCase> cases) {
    for (const NamedCase& c : cases) {
        // The checks are lambdas shared in shape by many cases, so the trace is what tells which
        // case failed.
        SCOPED_TRACE(c.what);
        JobAttributes job;
        c.name(job);
        c.check(job.Settings(c.stored).record);
    }
}

// MediaCol takes hundredths of millimetres: 10160 by 15240 is 4x6 inches, 12700 by 17780 is 5x7
// and 5080 by 15240 is 2x6. The size may come either way round, as 15240 by 10160 still gives the
// 4x6 paper.
TEST(JobRecord, TheMediaTheJobNamesTakesPrecedenceAndNothingElse) {
    const PDDevMode ultraFine = UltraFineRecord();
    // The same 4x6 keyword gives paper 501 over the borderless record and 520 over this one,
    // because a keyword says nothing of margins and the stored border is kept. Margins in a
    // media-col decide for themselves: 500 gives 520 even over the borderless record, and 0 gives
    // 504 even over this one.
    const PDDevMode whiteBorder = RecordWith({{"dmPaperSize", 521}});
    ExpectEachRecord({
        {"media keyword", ultraFine,
         [](JobAttributes& j) { j.Keyword("media", "na_index-4x6_4x6in"); },
         [](const PDDevMode& r) {
             EXPECT_EQ(r.dm.dmPaperSize, 501);
             // Speed, finish, colour matching and correction are the stored ones; naming a paper
             // must not bring back the model's defaults for them.
             EXPECT_EQ(r.printSpeed, 2);
             EXPECT_EQ(r.printFinish, 1);
             EXPECT_EQ(r.colorMatching, 1);
             EXPECT_EQ(r.correctionRed, 10);
         }},
        {"media-col with margins", ultraFine,
         [](JobAttributes& j) { j.MediaCol(10160, 15240, 500); },
         [](const PDDevMode& r) { EXPECT_EQ(r.dm.dmPaperSize, 520); }},
        {"media keyword keeps the white border", whiteBorder,
         [](JobAttributes& j) { j.Keyword("media", "na_index-4x6_4x6in"); },
         [](const PDDevMode& r) { EXPECT_EQ(r.dm.dmPaperSize, 520); }},
        {"media-col without margins keeps it too", whiteBorder,
         [](JobAttributes& j) { j.MediaCol(15240, 10160, -1); },
         [](const PDDevMode& r) { EXPECT_EQ(r.dm.dmPaperSize, 520); }},
        {"media-col of zero margins", whiteBorder,
         [](JobAttributes& j) { j.MediaCol(12700, 17780, 0); },
         [](const PDDevMode& r) { EXPECT_EQ(r.dm.dmPaperSize, 504); }},
        {"the printer's own size", ultraFine, [](JobAttributes& j) { j.MediaCol(5080, 15240, 0); },
         [](const PDDevMode& r) { EXPECT_EQ(r.dm.dmPaperSize, 515); }},
    });
}

TEST(JobRecord, TheQualityCopiesVendorAttributesAndOrientationTheJobNamesTakePrecedence) {
    const PDDevMode ultraFine = UltraFineRecord();
    ExpectEachRecord({
        {"quality and copies", ultraFine,
         [](JobAttributes& j) {
             j.Integer("print-quality", IPP_QUALITY_DRAFT, IPP_TAG_ENUM);
             j.Integer("copies", 2);
         },
         [](const PDDevMode& r) {
             // Draft gives speed 0 in place of the stored 2, while the paper, which the job did
             // not name, stays 504.
             EXPECT_EQ(r.printSpeed, 0);
             EXPECT_EQ(r.dm.dmCopies, 2);
             EXPECT_EQ(r.dm.dmPaperSize, 504);
         }},
        {"vendor attributes", ultraFine,
         [](JobAttributes& j) {
             j.Keyword("svr47-finish", "none");
             j.Keyword("svr47-color-table", "none");
             j.Integer("svr47-correction-red", 0);
             j.Integer("svr47-sharpness", 7);
         },
         [](const PDDevMode& r) {
             EXPECT_EQ(r.printFinish, 0);
             // The one keyword "none" for svr47-color-table settles three fields: colorMatching,
             // conversionTable and dmICMMethod.
             EXPECT_EQ(r.colorMatching, 0);
             EXPECT_EQ(r.conversionTable, 0);
             EXPECT_EQ(r.dm.dmICMMethod, 1u);
             // Red was the one correction the stored record had, so setting it to 0 turns the
             // switch off as well.
             EXPECT_EQ(r.colorCorrection, 0);
             EXPECT_EQ(r.sharpness, 7);
             EXPECT_EQ(r.printSpeed, 2);
         }},
        {"orientation", ultraFine,
         [](JobAttributes& j) {
             j.Integer("orientation-requested", IPP_ORIENT_LANDSCAPE, IPP_TAG_ENUM);
         },
         [](const PDDevMode& r) { EXPECT_EQ(r.dm.dmOrientation, 2); }},
    });
    // The orientation choice is in JobSettings beside the record, where ExpectEachRecord's checks
    // cannot see it, so it is tested here. Reverse landscape gives the same choice as landscape.
    JobAttributes landscape;
    landscape.Integer("orientation-requested", IPP_ORIENT_REVERSE_LANDSCAPE, IPP_TAG_ENUM);
    EXPECT_EQ(landscape.Settings(ultraFine).orientation, OrientationChoice::Landscape);
}

// The job's print-scaling comes first and the printer's default counts when the job has none. If
// the outcome is automatic, the paper decides. So "auto" over a default of FILL on the white
// border gives Fit: the job sets the default aside, and the border then asks for fitting.
TEST(JobRecord, AutomaticScalingFillsABorderlessPageAndFitsInsideAWhiteBorder) {
    const PDDevMode borderless = Defaults();
    const PDDevMode whiteBorder = RecordWith({{"dmPaperSize", 520}});
    struct Case {
        const PDDevMode& stored;
        const char* scaling;  // the job's; null for none
        pappl_scaling_t printerDefault;
        PageFit fit;
    } cases[] = {
        {borderless, nullptr, PAPPL_SCALING_AUTO, PageFit::Fill},
        {whiteBorder, nullptr, PAPPL_SCALING_AUTO, PageFit::Fit},
        {borderless, nullptr, PAPPL_SCALING_FIT, PageFit::Fit},
        {borderless, "fit", PAPPL_SCALING_AUTO, PageFit::Fit},
        {borderless, "auto-fit", PAPPL_SCALING_FILL, PageFit::Fit},
        {whiteBorder, "fill", PAPPL_SCALING_AUTO, PageFit::Fill},
        {whiteBorder, "auto", PAPPL_SCALING_FILL, PageFit::Fit},
        {borderless, "none", PAPPL_SCALING_FIT, PageFit::Fill},
    };
    for (const Case& c : cases) {
        JobAttributes job;
        // With no scaling the attribute is left out altogether, which is what lets the printer's
        // default count.
        if (c.scaling) job.Keyword("print-scaling", c.scaling);
        EXPECT_EQ(job.Settings(c.stored, c.printerDefault).fit, c.fit)
            << (c.scaling ? c.scaling : "none") << " on " << c.stored.dm.dmPaperSize;
    }
}

TEST(JobRecord, RefusesWhatThePrinterCannotDoNamingTheAttribute) {
    struct Case {
        std::function<void(JobAttributes&)> name;
        const char* said;
    } cases[] = {
        {[](JobAttributes& j) { j.Keyword("media", "iso_a4_210x297mm"); },
         "media \"iso_a4_210x297mm\" is not a paper of this printer"},
        {[](JobAttributes& j) { j.MediaCol(21000, 29700, 0); }, "media \"iso_a4_210x297mm\""},
        {[](JobAttributes& j) { j.Integer("copies", 451); }, "copies 451 is out of range (1..450)"},
        {[](JobAttributes& j) { j.Integer("copies", 0); }, "copies 0 is out of range (1..450)"},
        {[](JobAttributes& j) { j.Keyword("copies", "2"); }, "copies is not one integer"},
        {[](JobAttributes& j) { j.Integer("print-quality", 7, IPP_TAG_ENUM); },
         "print-quality is not draft (3), normal (4) or high (5)"},
        {[](JobAttributes& j) {
             // A media-col with a margin but without media-size: there is no size to look up, and
             // the job must be refused rather than given the stored paper.
             ipp_t* col = ippNew();
             ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-left-margin", 0);
             ippAddCollection(j.Ipp(), IPP_TAG_JOB, "media-col", col);
             ippDelete(col);
         },
         "media-col names no media size"},
    };
    for (const Case& c : cases) {
        JobAttributes job;
        c.name(job);
        // The test looks for part of the message. A4 sent by its size, 21000 by 29700, must be
        // reported under its keyword, like A4 sent by name; copies 0 and 451 lie just outside the
        // range 1..450.
        EXPECT_NE(job.Refusal(Defaults()).find(c.said), std::string::npos)
            << job.Refusal(Defaults());
    }
}

// What a record shows as IPP defaults, named back over the model's
// defaults, gives the record's settings again.
TEST(RecordChoices, TheDefaultsARecordShowsGiveThatRecordBack) {
    const PDDevMode records[] = {
        RecordWith({{"dmPaperSize", 504}, {"printSpeed", 2}}),
        RecordWith({{"dmPaperSize", 521}, {"printSpeed", 0}, {"sharpness", 7}, {"printFinish", 1}}),
        RecordWith({{"dmPaperSize", 517},
                    {"colorCorrection", 1},
                    {"correctionGreen", -200},
                    {"conversionTable", 0},
                    {"outputPlace", 1}}),
        RecordWith({{"dmPaperSize", 511}, {"colorMatching", 1}, {"dmICMMethod", 2}}),
    };
    // The comparison covers the fields that the IPP defaults carry. One left out here, such as
    // dmCopies, is not promised to come back.
    const char* fields[] = {"dmPaperSize",     "printSpeed",      "sharpness",
                            "printFinish",     "colorMatching",   "dmICMMethod",
                            "conversionTable", "colorCorrection", "correctionRed",
                            "correctionGreen", "correctionBlue",  "outputPlace"};
    for (const PDDevMode& record : records) {
        // The edits start from the defaults and not from `record`, so a setting that
        // ChoicesOfRecord failed to show would stay at its default and differ below.
        const PDDevMode defaults = Defaults();
        std::vector<LabelledEdit> edits;
        std::string error;
        ASSERT_TRUE(RecordEditsOf(ChoicesOfRecord(record), defaults, edits, error)) << error;
        PDDevMode again = defaults;
        ASSERT_TRUE(EditRecord(Library(), again, edits, error)) << error;
        for (const char* name : fields) {
            EXPECT_EQ(ReadField(again, *FindField(name)), ReadField(record, *FindField(name)))
                << name << " of paper " << record.dm.dmPaperSize;
        }
    }
    // Speed 2 shows as high quality, the counterpart of draft giving speed 0.
    EXPECT_EQ(ChoicesOfRecord(records[0]).quality, IPP_QUALITY_HIGH);
    // Paper 521 has the white border, which must show as margins, or the way back would pick a
    // borderless paper.
    EXPECT_EQ(ChoicesOfRecord(records[1]).media->margins, true);
}

TEST(AtomicFile, ReplacesTheFileWholeOrLeavesItAsItWas) {
    const fs::path folder =
        fs::temp_directory_path() / ("svr47-atomic-" + std::to_string(getpid()));
    // Process ids are used again, so a folder left by an earlier run is removed first; its files
    // would upset the count of entries below.
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The reason a write failed; empty when it succeeded.
    auto write = [](const fs::path& path, std::string_view text) {
        std::string error;
        const bool written = WriteFileAtomically(
            path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, error);
        // A failure that gives no reason becomes "no reason", since an empty string means success
        // to the checks below.
        return written ? std::string() : error.empty() ? std::string("no reason") : error;
    };
    const fs::path file = folder / "record.dm";
    EXPECT_EQ(write(file, "first"), "");
    // Replacing an existing file must succeed just as creating it did, and the content must then
    // be the second text alone.
    EXPECT_EQ(write(file, "second, longer"), "");
    EXPECT_EQ(read(file), "second, longer");
    // Readable and writable by the owner and closed to everyone else; the mask leaves out bits
    // that are not permissions.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A name that cannot be replaced by a file, and a folder that is not one.
    fs::create_directories(folder / "taken" / "inside");
    // "taken" is a folder that holds another, so the write must fail and leave both in place.
    EXPECT_NE(write(folder / "taken", "x"), "");
    EXPECT_TRUE(fs::is_directory(folder / "taken" / "inside"));
    // Here the parent of the path is a regular file, so nothing can be created below it, and that
    // file must keep its content.
    EXPECT_NE(write(file / "below", "x"), "");
    EXPECT_EQ(read(file), "second, longer");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    // The two are record.dm and "taken"; the iterator does not go into subfolders. The failed
    // writes have to clean up after themselves as well.
    EXPECT_EQ(entries, 2) << "no temporary file is left behind";
    fs::remove_all(folder);
}

TEST(DriverSettingsPage, OnlyClientsOfThisMachineGetTheSheet) {
    struct Case {
        int family;
        const char* address;
        bool local;
    } cases[] = {
        {AF_INET, "127.0.0.1", true},
        {AF_INET, "127.3.2.1", true},
        {AF_INET, "192.168.1.20", false},
        {AF_INET, "10.0.0.127", false},
        {AF_INET6, "::1", true},
        {AF_INET6, "::ffff:127.0.0.1", true},
        {AF_INET6, "::ffff:192.0.2.7", false},
        {AF_INET6, "fe80::1", false},
        {AF_INET6, "2001:db8::1", false},
    };
    for (const Case& c : cases) {
        // sockaddr_storage is large enough and aligned for either family, so one buffer serves the
        // IPv4 and the IPv6 cases.
        sockaddr_storage storage{};
        auto* address = reinterpret_cast<sockaddr*>(&storage);
        address->sa_family = static_cast<sa_family_t>(c.family);
        // The address bytes lie at different offsets in the two structures, so the family decides
        // where inet_pton writes.
        void* bytes =
            c.family == AF_INET
                ? static_cast<void*>(&reinterpret_cast<sockaddr_in*>(address)->sin_addr)
                : static_cast<void*>(&reinterpret_cast<sockaddr_in6*>(address)->sin6_addr);
        // inet_pton gives 1 when the text is a valid address of the family. Checking it keeps a
        // mistyped case from passing as "not local" on a zeroed address.
        ASSERT_EQ(inet_pton(c.family, c.address, bytes), 1) << c.address;
        EXPECT_EQ(IsLoopbackPeer(address), c.local) << c.address;
    }
    sockaddr_un local{};
    local.sun_family = AF_LOCAL;
    // A Unix domain socket joins processes of one machine, so its peer is local without any
    // address to look at. An unknown peer, given as null, is not.
    EXPECT_TRUE(IsLoopbackPeer(reinterpret_cast<sockaddr*>(&local)));
    EXPECT_FALSE(IsLoopbackPeer(nullptr));
}

}  // namespace
