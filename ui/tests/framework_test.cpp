// The page framework's fixed answers to the property sheet.
#include <gtest/gtest.h>

#include "ui/pd_dialog.h"

namespace {

class ProbePage : public PDPropPage {
  public:
    int exchanges = 0;
    int oks = 0;
    BOOL DataExchange(BOOL) override {
        ++exchanges;
        return kTrue;
    }
    // The kTrue given here is expected in the result for PSN_KILLACTIVE as 1, while the one from
    // OnSetActive is expected as 0: the first passes through as the refusal, the second means
    // accepted.
    BOOL OnKillActive() override { return kTrue; }
    BOOL OnSetActive() override { return kTrue; }
    void OnOK() override { ++oks; }
};

}  // namespace

TEST(PageFramework, NotificationsAnswerInTheFixedPattern) {
    struct Case {
        UINT code;
        BOOL handled;
        LRESULT result;
        int exchanges;
    };
    const Case cases[] = {
        {PSN_SETACTIVE, kTrue, 0, 1},   // activation is always accepted
        {PSN_KILLACTIVE, kTrue, 1, 1},  // the page's refusal reaches the sheet
        {PSN_APPLY, kTrue, 0, 0},
        {static_cast<UINT>(-999), kFalse, 0, 0},
    };
    for (const Case& c : cases) {
        ProbePage page;
        NMHDR header{nullptr, 0, c.code};
        // Starts at 7, which no case expects, so an OnNotify that left the result unwritten would
        // fail, even for the unhandled code -999.
        LRESULT result = 7;
        EXPECT_EQ(page.OnNotify(0, &header, &result), c.handled) << c.code;
        EXPECT_EQ(result, c.result) << c.code;
        EXPECT_EQ(page.exchanges, c.exchanges) << c.code;
    }
}

TEST(PageFramework, OnlyAClickedOkIsOk) {
    ProbePage page;
    // Here 1 is the notification code; BN_CLICKED is 0, so IDOK alone must not reach OnOK.
    EXPECT_FALSE(page.OnCommand(MakeWParam(IDOK, 1), 0));
    EXPECT_EQ(page.oks, 0);
    EXPECT_TRUE(page.OnCommand(MakeWParam(IDOK, BN_CLICKED), 0));
    EXPECT_EQ(page.oks, 1);
    EXPECT_EQ(page.Procedure(), &PDPropPage::PDPageProc);
    EXPECT_EQ(PDNullDialog().DialogId(), 101u);
}
