// The stored record as the printer's defaults: a job that names nothing
// rebuilds the record exactly, and what a job names still changes it; and
// which clients are on the machine running the application.
#include "printer-app/default_record.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>

#include "printer-app/driver_settings.h"
#include "printhost/host_job.h"
#include "printhost/settings_files.h"

namespace {

namespace fs = std::filesystem;

// Builds a settings record from print options, stores it in a file, then turns it back into job
// choices and options and builds a second record over the stored one. With no change made to the
// choices, the two must match byte for byte; with changes, the named fields must move. The tests
// go through StoredRecord and then JobRecord, which share one file in the fixture's folder, so a
// stored record lasts until the next is written. A separate test feeds socket addresses to
// IsLoopbackPeer.
class DefaultRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of one another's folder.
        folder_ = fs::temp_directory_path() / ("svr47-record-" + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The record the driver builds from `options`; the test fails when it
    // cannot.
    PDDevMode Build(PrintOptions options) {
        // Zeroed first, so that bytes nothing fills in cannot make two builds differ in the byte
        // comparison.
        PDDevMode record{};
        OrientationChoice orientation = OrientationChoice::Keep;
        std::string error;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // do not compile in a helper that returns one.
        EXPECT_TRUE(BuildJobSettings(options, DriverLibrary(""), record, orientation, error))
            << error;
        return record;
    }

    // A record as the property sheet leaves it: the driver's, with the edits.
    std::string StoredRecord(PrintOptions options) {
        PDDevMode record = Build(std::move(options));
        std::string path = (folder_ / "stored.dm").string(), error;
        EXPECT_TRUE(WriteOutputFile(path, &record, sizeof record, error)) << error;
        return path;
    }

    // The record a job gets over the stored one with the printer's defaults
    // taken from it, and `change` applied to those choices as a job would.
    PDDevMode JobRecord(const std::string& stored, void (*change)(JobChoices&) = nullptr) {
        PDDevMode record{};
        std::string error;
        EXPECT_TRUE(ReadRecordFile(stored, record, error)) << error;
        JobChoices choices = ChoicesOfRecord(record);
        // A null `change` is the job that names nothing: the choices go on just as the record gave
        // them.
        if (change) change(choices);
        PrintOptions options;
        EXPECT_TRUE(JobChoicesToOptions(choices, options, error)) << error;
        // Set after the choices are converted, so the build starts from the stored record and lays
        // the choices over it.
        options.devmode = stored;
        options.orientation.clear();  // as the record has it
        return Build(options);
    }

    fs::path folder_;
};

TEST_F(DefaultRecord, AJobNamingNothingPrintsTheStoredRecord) {
    auto with = [](auto edit) {
        PrintOptions options;
        edit(options);
        return options;
    };
    const PrintOptions records[] = {
        with([](PrintOptions& o) { o.paper = "5x7"; }),
        with([](PrintOptions& o) {
            o.paper = "6x8-border";
            o.finish = true;
            o.sharpness = 1;
            o.copies = 3;
        }),
        with([](PrintOptions& o) {
            o.paper = "2x6x2";
            o.speed = "ultrafine";
            o.correction = "-30,0,45";
            o.colorMatching = true;
            o.outputPlace = 2;
        }),
        with([](PrintOptions& o) {
            o.paper = "5x5";
            o.speed = "fine";
            o.conversion = "none";
            o.scale = 80;
        }),
    };
    for (const PrintOptions& options : records) {
        std::string stored = StoredRecord(options);
        PDDevMode expected{}, printed = JobRecord(stored);
        std::string error;
        ASSERT_TRUE(ReadRecordFile(stored, expected, error)) << error;
        // Compares whole records, not chosen fields. A correction of "-30,0,45", for instance, has
        // to come through the split into three attributes and back unchanged.
        EXPECT_EQ(std::memcmp(&printed, &expected, sizeof expected), 0) << options.paper;
    }
}

TEST_F(DefaultRecord, WhatAJobNamesStillChangesTheRecord) {
    PrintOptions options;
    options.paper = "5x7";
    options.finish = true;
    options.colorMatching = true;
    options.correction = "10,20,30";
    std::string stored = StoredRecord(options);
    PDDevMode printed = JobRecord(stored, [](JobChoices& c) {
        c.mediaName = "na_index-4x6_4x6in";
        c.copies = 2;
        c.vendor[kFinishAttr] = "none";
        c.vendor[kColorTableAttr] = "table1";
        // The stored correction is 10,20,30, so red, green and blue are each named to bring the
        // record's correction to 0.
        for (const char* name : {kCorrectionRedAttr, kCorrectionGreenAttr, kCorrectionBlueAttr}) {
            c.vendor[name] = std::string("0");
        }
    });
    // 501 is the 4x6 paper without margins; the job changes the media name and leaves the margin
    // choice taken from the 5x7 record.
    EXPECT_EQ(printed.dm.dmPaperSize, 501);
    EXPECT_EQ(printed.dm.dmCopies, 2);
    EXPECT_EQ(printed.printFinish, 0);
    EXPECT_EQ(printed.colorMatching, 0);
    EXPECT_EQ(printed.conversionTable, 1);
    EXPECT_EQ(printed.colorCorrection, 0);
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
        // Large enough and suitably aligned for either address family, so one buffer serves both
        // casts.
        sockaddr_storage storage{};
        auto* address = reinterpret_cast<sockaddr*>(&storage);
        address->sa_family = static_cast<sa_family_t>(c.family);
        void* bytes =
            c.family == AF_INET
                ? static_cast<void*>(&reinterpret_cast<sockaddr_in*>(address)->sin_addr)
                : static_cast<void*>(&reinterpret_cast<sockaddr_in6*>(address)->sin6_addr);
        // inet_pton gives 1 only for text it could parse; stopping here keeps a mistyped address
        // from being tested as all zeros.
        ASSERT_EQ(inet_pton(c.family, c.address, bytes), 1) << c.address;
        EXPECT_EQ(IsLoopbackPeer(address), c.local) << c.address;
    }
    // A Unix domain socket has no address to compare, so the family alone makes its peer local.
    sockaddr_un local{};
    local.sun_family = AF_LOCAL;
    EXPECT_TRUE(IsLoopbackPeer(reinterpret_cast<sockaddr*>(&local)));
    EXPECT_FALSE(IsLoopbackPeer(nullptr));
}

}  // namespace
