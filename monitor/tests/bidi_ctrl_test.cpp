// The status channel against a scripted spooler object.
#include <gtest/gtest.h>

#include "fake_bidi.h"

namespace {

// The test and each FakeBidiSpl made by the installed factory share state_, so a test scripts
// replies and reads back requests through it. The member order matters: install_ needs state_, and
// channel_, declared last, is destroyed while the fake is still installed.
class BidiCtrlTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakeBidiState> state_ = std::make_shared<FakeBidiState>();
    FakeBidiInstall install_{state_};
    CBidiCtrl channel_;

    // A failed ASSERT leaves only this helper; the calling test goes on.
    void OpenOn(const WCHAR* printer) {
        ASSERT_TRUE(channel_.Open());
        ASSERT_TRUE(channel_.SetPrinter(printer));
    }
    void Reply(std::vector<BidiReplyEntry> entries, HRESULT result = S_OK) {
        // Replaces the whole queue with one reply, which the fake then repeats. Sending succeeds
        // here; `result` is the outcome the reply itself carries.
        state_->statusReplies = {FakeReply{S_OK, result, std::move(entries)}};
    }
};

// No case expects -7, so a field that still holds it was not written.
constexpr BidiStatus kUntouched = {-7, -7, -7, -7};

// nullopt makes an entry with no data block, which is a different case from an empty block.
BidiReplyEntry Entry(const char16_t* schema, std::optional<std::vector<BYTE>> data,
                     DWORD type = BIDI_INT) {
    return {schema, type, std::move(data)};
}

}  // namespace

TEST_F(BidiCtrlTest, StatusReadSendsTheProtocolRequestAndTakesTheFourValues) {
    OpenOn(u"Photo");
    state_->SetStatus({2009, 0x1A2B, 1, 0});
    BidiStatus status = kUntouched;
    ASSERT_TRUE(channel_.GetJobStatus(0x01020304, &status));
    EXPECT_EQ(status.ErrorCode, 2009);
    EXPECT_EQ(status.ErrorCodeDetail, 0x1A2B);
    EXPECT_EQ(status.ShowButtonType, 1);
    EXPECT_EQ(status.ButtonResetSW, 0);
    EXPECT_EQ(state_->actions.at(0), u"GetAll");
    EXPECT_EQ(state_->schemas.at(0), u"\\Printer.VXJob.VXStatus");
    EXPECT_EQ(state_->inputTypes.at(0), BIDI_INT);
    // The job ID travels least significant byte first: 0x01020304 becomes 4, 3, 2, 1. Four
    // different bytes make a wrong order visible.
    EXPECT_EQ(state_->inputs.at(0), (std::vector<BYTE>{4, 3, 2, 1}));
    EXPECT_EQ(state_->boundPrinter, u"Photo");
    EXPECT_EQ(state_->boundAccess, BIDI_ACCESS_USER);
    EXPECT_EQ(state_->binds, state_->unbinds) << "no binding outlives a call";

    ASSERT_TRUE(channel_.ClickCancelButton(77));
    EXPECT_EQ(state_->actions.at(1), u"Set");
    EXPECT_EQ(state_->schemas.at(1), u"\\Printer.VXJob:VXClickCancelButton");
    EXPECT_EQ(state_->inputs.at(1), (std::vector<BYTE>{77, 0, 0, 0}));
    EXPECT_EQ(state_->binds, state_->unbinds);
}

// Each case replies with exactly four entries, the number a read needs to succeed. Values are then
// taken by schema path, and a field without a usable entry comes out as 0, not as the -7 it held
// before.
TEST_F(BidiCtrlTest, EntriesCountByPathInAnyOrder) {
    OpenOn(u"Photo");
    struct Case {
        const char* what;
        std::vector<BidiReplyEntry> entries;
        BidiStatus expected;
    };
    // In the longer block, D3 07 00 00 is 0x07D3 = 2003; the two FF bytes after it are ignored,
    // and BIDI_BLOB or BIDI_STRING in place of BIDI_INT makes no difference. The block holding
    // only AB is not padded to a value but gives 0.
    const Case cases[] = {
        {"reverse order",
         {Entry(kSchemaButtonResetSW, Le32(1)), Entry(kSchemaShowButtonType, Le32(2)),
          Entry(kSchemaErrorCodeDetail, Le32(-1)), Entry(kSchemaErrorCode, Le32(2003))},
         {2003, -1, 2, 1}},
        {"an unknown path and a missing field",
         {Entry(u"\\Printer.VXJob.VXStatus:VXOther", Le32(9)), Entry(kSchemaErrorCode, Le32(2017)),
          Entry(kSchemaShowButtonType, Le32(1)), Entry(kSchemaButtonResetSW, Le32(0))},
         {2017, 0, 1, 0}},
        {"an entry without data block",
         {Entry(kSchemaErrorCode, Le32(2004)), Entry(kSchemaErrorCodeDetail, std::nullopt),
          Entry(kSchemaShowButtonType, Le32(0)), Entry(kSchemaButtonResetSW, Le32(0))},
         {2004, 0, 0, 0}},
        {"a data block shorter than four bytes counts as missing",
         {Entry(kSchemaErrorCode, Le32(2004)),
          Entry(kSchemaErrorCodeDetail, std::vector<BYTE>{0xAB}),
          Entry(kSchemaShowButtonType, std::vector<BYTE>{}), Entry(kSchemaButtonResetSW, Le32(5))},
         {2004, 0, 0, 5}},
        {"a longer block of another type: the first four bytes",
         {Entry(kSchemaErrorCode, std::vector<BYTE>{0xD3, 0x07, 0, 0, 0xFF, 0xFF}, BIDI_BLOB),
          Entry(kSchemaErrorCodeDetail, Le32(0x12345678), BIDI_STRING),
          Entry(kSchemaShowButtonType, Le32(3)), Entry(kSchemaButtonResetSW, Le32(0))},
         {2003, 0x12345678, 3, 0}},
        {"a path differing only in case is unknown",
         {Entry(u"\\Printer.VXJob.VXStatus:vxerrorcode", Le32(2010)),
          Entry(kSchemaErrorCodeDetail, Le32(1)), Entry(kSchemaShowButtonType, Le32(1)),
          Entry(kSchemaButtonResetSW, Le32(0))},
         {0, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        Reply(c.entries);
        BidiStatus status = kUntouched;
        ASSERT_TRUE(channel_.GetJobStatus(1, &status)) << c.what;
        EXPECT_EQ(status.ErrorCode, c.expected.ErrorCode) << c.what;
        EXPECT_EQ(status.ErrorCodeDetail, c.expected.ErrorCodeDetail) << c.what;
        EXPECT_EQ(status.ShowButtonType, c.expected.ShowButtonType) << c.what;
        EXPECT_EQ(status.ButtonResetSW, c.expected.ButtonResetSW) << c.what;
    }
}

TEST_F(BidiCtrlTest, FailedReadsLeaveTheRecordUntouched) {
    OpenOn(u"Photo");
    // A reply that would be accepted as it is, so each case below fails through its one deviation.
    auto four = StatusReply({2003, 0, 0, 0}).entries;
    auto three = four;
    three.pop_back();
    auto five = four;
    // Repeats a known path: all four fields are present, and the count of five alone makes the
    // read fail.
    five.push_back(Entry(kSchemaErrorCode, Le32(2001)));
    struct Case {
        const char* what;
        FakeReply reply;
    };
    const Case cases[] = {
        {"3 entries", {S_OK, S_OK, three}},
        {"5 entries", {S_OK, S_OK, five}},
        {"no entries", {S_OK, S_OK, {}}},
        {"a failure result although sending succeeded", {S_OK, E_FAIL, four}},
        {"sending failed", {E_BIDI_TIMEOUT, S_OK, four}},
    };
    for (const auto& c : cases) {
        state_->statusReplies = {c.reply};
        BidiStatus status = kUntouched;
        EXPECT_FALSE(channel_.GetJobStatus(1, &status)) << c.what;
        EXPECT_EQ(status.ErrorCode, -7) << c.what;
        EXPECT_EQ(status.ButtonResetSW, -7) << c.what;
    }
    EXPECT_EQ(state_->binds, state_->unbinds) << "every path unbinds";
    // First a click that is delivered but answered with a failure, then one that is not delivered
    // at all; either is enough to fail the call.
    state_->clickReply = {S_OK, E_FAIL, {}};
    EXPECT_FALSE(channel_.ClickCancelButton(1));
    state_->clickReply = {E_FAIL, S_OK, {}};
    EXPECT_FALSE(channel_.ClickCancelButton(1));
    state_->bindResult = E_BIDI_NO_DEVICE;
    EXPECT_FALSE(channel_.ClickCancelButton(1));
    EXPECT_FALSE(channel_.GetJobStatus(1, nullptr));
}

TEST_F(BidiCtrlTest, OpenDoesNotStackAndAnEmptyPrinterNameIsRefused) {
    ASSERT_TRUE(channel_.Open());
    // The refused second Open leaves the channel open.
    EXPECT_FALSE(channel_.Open());
    EXPECT_TRUE(channel_.IsOpen());
    ASSERT_TRUE(channel_.SetPrinter(u"Photo"));
    // The refusal also drops "Photo", so the read below fails although a good reply is waiting.
    EXPECT_FALSE(channel_.SetPrinter(u""));
    BidiStatus status = kUntouched;
    state_->SetStatus({2003, 0, 0, 0});
    EXPECT_FALSE(channel_.GetJobStatus(1, &status)) << "the former name is gone";
    // The read gave up before binding, so the spooler object was never asked.
    EXPECT_EQ(state_->binds, 0);
    channel_.Close();
    // Closing a closed channel is allowed.
    channel_.Close();
    EXPECT_FALSE(channel_.IsOpen());
    // A name is accepted while the channel is closed; only the request that follows is refused.
    ASSERT_TRUE(channel_.SetPrinter(u"Photo"));
    EXPECT_FALSE(channel_.GetJobStatus(1, &status)) << "requests need the open state";
}
