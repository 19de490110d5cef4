// What a CUPS queue sends for a job (its PPD's choices by their PPD names,
// options as names) and the presets, read as the job's settings.
#include "printer-app/queue_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "printer-app/job_presets.h"
#include "printer-app/job_record.h"
#include "printer-app/media_table.h"

namespace {

// Job attributes as a queue sends them.
class QueueJob {
  public:
    QueueJob() : ipp_(ippNew()) {}
    ~QueueJob() { ippDelete(ipp_); }
    // The object owns ipp_ and deletes it, so a copy would delete the same request twice. Helpers
    // take it by reference.
    QueueJob(const QueueJob&) = delete;
    QueueJob& operator=(const QueueJob&) = delete;

    // Adds to the job group and returns the object, so calls can be chained. Attributes pile up,
    // which is why the tests use a new QueueJob for each case.
    QueueJob& Name(const char* name, const char* value) {
        ippAddString(ipp_, IPP_TAG_JOB, IPP_TAG_NAME, name, nullptr, value);
        return *this;
    }
    QueueJob& Enum(const char* name, int value) {
        ippAddInteger(ipp_, IPP_TAG_JOB, IPP_TAG_ENUM, name, value);
        return *this;
    }
    QueueJob& Keyword(const char* name, const char* value) {
        ippAddString(ipp_, IPP_TAG_JOB, IPP_TAG_KEYWORD, name, nullptr, value);
        return *this;
    }
    QueueJob& Template(const char* name) {
        ipp_t* col = ippNew();
        ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "finishing-template", nullptr, name);
        ippAddCollection(ipp_, IPP_TAG_JOB, "finishings-col", col);
        // The request holds its own reference to the collection after ippAddCollection, so this
        // only gives up the one from ippNew.
        ippDelete(col);
        return *this;
    }
    JobAttributeLookup Lookup() {
        // Any value type is matched, so an option sent as a name is found as well as a keyword.
        // The lookup keeps a pointer to this object and must not outlive it.
        return [this](const char* name) { return ippFindAttribute(ipp_, name, IPP_TAG_ZERO); };
    }
    JobAsks Asks() {
        JobAsks asks;
        std::string error;
        EXPECT_TRUE(JobAsksOf(Lookup(), asks, error)) << error;
        return asks;
    }
    // The counterpart of Asks: the attributes must be refused, and the error text is returned for
    // comparison.
    std::string Refusal() {
        JobAsks asks;
        std::string error;
        EXPECT_FALSE(JobAsksOf(Lookup(), asks, error));
        return error;
    }

  private:
    ipp_t* ipp_;
};

// The text of a vendor attribute the job asks for; empty when none.
std::string Vendor(const JobAsks& asks, const char* name) {
    for (const VendorValue& value : asks.record.vendor) {
        if (std::string(value.attribute->name) == name) return VendorText(value);
    }
    return {};
}

TEST(QueueOptions, APageSizeIsTheMediaWithOrWithoutItsMargins) {
    struct Case {
        const char* pageSize;
        int paper;
        bool margins;
    } cases[] = {
        {"4x6", 520, true}, {"4x6.Borderless", 501, false}, {"6x6.Borderless", 517, false},
        {"5x5", 524, true}, {"2x6.Borderless", 515, false}, {"105x158mm.Borderless", 514, false},
        {"6x9", 511, true},
    };
    for (const Case& c : cases) {
        QueueJob job;
        JobAsks asks = job.Name("PageSize", c.pageSize).Asks();
        ASSERT_TRUE(asks.record.media) << c.pageSize;
        EXPECT_EQ(asks.record.media->margins, c.margins) << c.pageSize;
        // Turns the media name and margins back into a paper code, so a wrong name shows up too:
        // 4x6 gives 520 with margins and 501 without.
        EXPECT_EQ(PaperCodeForMedia(asks.record.media->sizeName, c.margins), c.paper) << c.pageSize;
        // A borderless size says its margins are none.
        EXPECT_EQ(asks.margins.has_value(), !c.margins) << c.pageSize;
    }
    // A queue sends the media as it was given beside the size it became,
    // whose margins say the rest.
    QueueJob named;
    // The media keyword alone says nothing about margins; the .Borderless of the PageSize beside
    // it has to decide.
    named.Keyword("media", "na_5x7_5x7in").Name("PageSize", "5x7.Borderless");
    EXPECT_EQ(named.Asks().record.media->margins, false);
}

TEST(QueueOptions, TheQueuesQualityLandscapeAndOptionsAsNamesAreTaken) {
    QueueJob draft;
    EXPECT_EQ(draft.Name("cupsPrintQuality", "Draft").Asks().record.quality, IPP_QUALITY_DRAFT);
    QueueJob both;
    // When both qualities are present the standard print-quality wins over the queue's own choice.
    both.Name("cupsPrintQuality", "Draft").Enum("print-quality", IPP_QUALITY_HIGH);
    EXPECT_EQ(both.Asks().record.quality, IPP_QUALITY_HIGH);
    QueueJob landscape;
    landscape.Name("landscape", "true");
    EXPECT_EQ(landscape.Asks().orientation, OrientationChoice::Landscape);
    QueueJob options;
    // Numbers arrive as text in a name attribute: "6" is read as a number, while "six" below is
    // refused with an error naming the option and the value.
    JobAsks asks = options.Name("svr47-sharpness", "6").Name("svr47-color-table", "none").Asks();
    EXPECT_EQ(Vendor(asks, "svr47-sharpness"), "6");
    EXPECT_EQ(Vendor(asks, "svr47-color-table"), "none");
    QueueJob bad;
    EXPECT_EQ(bad.Name("svr47-sharpness", "six").Refusal(),
              "svr47-sharpness 'six' is not a number");
}

// A finishing of none leaves the value unset, so the record's finish still applies. That differs
// from svr47-finish "none", which is a choice of its own and wins even over a coat sent with it.
TEST(QueueOptions, TheCoatAsAFinishingIsTheMatteFinishAndNoneAsksNothing) {
    struct Case {
        const char* name;
        std::function<void(QueueJob&)> send;
        std::string finish;  // empty: the record's
    } cases[] = {
        {"finishings coat", [](QueueJob& j) { j.Enum("finishings", IPP_FINISHINGS_COAT); },
         "matte"},
        {"finishings none", [](QueueJob& j) { j.Enum("finishings", IPP_FINISHINGS_NONE); }, ""},
        {"finishings-col coat", [](QueueJob& j) { j.Template("coat"); }, "matte"},
        {"finishings-col none", [](QueueJob& j) { j.Template("none"); }, ""},
        {"the queue's template", [](QueueJob& j) { j.Name("cupsFinishingTemplate", "Coat"); },
         "matte"},
        {"the driver's own first",
         [](QueueJob& j) {
             j.Enum("finishings", IPP_FINISHINGS_COAT).Keyword("svr47-finish", "none");
         },
         "none"},
    };
    for (const Case& c : cases) {
        QueueJob job;
        c.send(job);
        EXPECT_EQ(Vendor(job.Asks(), "svr47-finish"), c.finish) << c.name;
    }
}

TEST(QueueOptions, APresetGivesItsValuesUnderWhatTheJobNames) {
    QueueJob soft;
    JobAsks asks = soft.Name(kPresetAttribute, "portrait-soft").Asks();
    EXPECT_EQ(Vendor(asks, "svr47-sharpness"), "2");
    EXPECT_EQ(Vendor(asks, "svr47-correction-red"), "12");
    EXPECT_EQ(Vendor(asks, "svr47-correction-blue"), "-12");
    EXPECT_EQ(Vendor(asks, "svr47-finish"), "none");
    QueueJob own;
    // The job's sharpness of 1 replaces the preset's. The finishing none asks for nothing, so the
    // preset's matte stays. This preset comes as a keyword and the one above as a name; both must
    // be read.
    asks = own.Keyword(kPresetAttribute, "booth-matte")
               .Name("svr47-sharpness", "1")
               .Enum("finishings", IPP_FINISHINGS_NONE)
               .Asks();
    EXPECT_EQ(Vendor(asks, "svr47-sharpness"), "1");
    EXPECT_EQ(Vendor(asks, "svr47-finish"), "matte");
    QueueJob unknown;
    // An unknown preset is refused and not ignored, and the message lists the known names, so a
    // new preset changes this text.
    EXPECT_EQ(unknown.Name(kPresetAttribute, "night").Refusal(),
              "svr47-preset is not one of booth-matte, portrait-soft");
}

TEST(QueueOptions, ARasterDocumentOfAQueueHoldsItsCopies) {
    QueueJob queue;
    // cupsPrintQuality is what marks the job as coming from a queue here. Its raster documents
    // already repeat their pages for the copies, so applying the count again would turn 2 copies
    // into 4. A JPEG, or a raster from a client without that mark, still needs its copies made.
    queue.Name("cupsPrintQuality", "Normal");
    EXPECT_TRUE(DocumentHoldsCopies(queue.Lookup(), "image/urf"));
    EXPECT_TRUE(DocumentHoldsCopies(queue.Lookup(), "image/pwg-raster"));
    EXPECT_FALSE(DocumentHoldsCopies(queue.Lookup(), "image/jpeg"));
    QueueJob client;
    EXPECT_FALSE(DocumentHoldsCopies(client.Lookup(), "image/pwg-raster"));
}

}  // namespace
