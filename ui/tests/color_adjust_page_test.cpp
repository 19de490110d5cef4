// The Color Adjust page in a property sheet of its own, worked from outside
// as a person would: Load and Save through the file dialogs, the Adjust and
// Same boxes, validation when the page is left, Defaults.
#include "ui/color_adjust_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/utf16.h"
#include "platform/window/common_controls.h"
#include "platform/window/file_dialog.h"
#include "platform/window/message_box.h"
#include "ui/adjust_file.h"
#include "ui/adjust_templates.h"
#include "ui/drawing.h"
#include "ui/tests/ui_fixture.h"

namespace {

namespace fs = std::filesystem;
using color_ids::kGroups;

// Polls about every 10 ms for up to 500 rounds, roughly five seconds, and returns the result of
// one last check. The page runs on another thread, so the tests wait for a visible effect instead
// of assuming that an action has already taken hold.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        usleep(10000);
    }
    return condition();
}

// The running sheet is looked up by this caption, so no other visible window may carry it while a
// PageRun is alive.
constexpr char16_t kCaption[] = u"Adjust page test";

// The page in a sheet run on a thread of its own.
class PageRun {
  public:
    // The record is filled and handed to the page before the thread starts, so the page opens on
    // the given settings. The sheet needs a thread of its own because PropertySheetW returns only
    // when the sheet closes, and the test has to act on it in the meantime.
    PageRun(const PDColorAdjust& adjust, const PDFineAdjust& fine) {
        UiDllMain(UiTestModule(), DLL_PROCESS_ATTACH, nullptr);
        holder_.Record()->colorAdjust = adjust;
        holder_.Record()->fineAdjust = fine;
        page_.SetHolder(&holder_);
        thread_ = std::thread([this] {
            PROPSHEETPAGEW description{};
            description.dwSize = sizeof description;
            description.hInstance = UiModule();
            description.templateId = kColorAdjustTemplateId;
            description.pfnDlgProc = &PDPropPage::PDPageProc;
            description.lParam = reinterpret_cast<LPARAM>(&page_);
            // The description and the page handle live on this thread's stack, which lasts until
            // PropertySheetW returns.
            HPROPSHEETPAGE handle = CreatePropertySheetPageW(&description);
            PROPSHEETHEADERW header{sizeof(PROPSHEETHEADERW),
                                    PSH_DEFAULT,
                                    nullptr,
                                    UiModule(),
                                    kCaption,
                                    1,
                                    0,
                                    &handle};
            result_ = PropertySheetW(&header);
        });
        // Both conditions are needed: the caption finds the sheet, while Control() and Page()
        // depend on the window handle of the page.
        WaitUntil([&] { return !FindVisibleWindows(kCaption).empty() && page_.Hwnd(); });
        sheet_ = FindVisibleWindows(kCaption).front();
    }
    // A test that ends with the sheet open, also through a failed ASSERT, is closed with Cancel
    // here. The join must come before the members go, since the thread still uses page_ and
    // holder_. After PressOk the thread is already joined and nothing is left to do.
    ~PageRun() {
        if (thread_.joinable()) {
            PressButton(GetDlgItem(sheet_, IDCANCEL));
            thread_.join();
        }
    }
    HWND Control(int id) const { return GetDlgItem(page_.Hwnd(), id); }
    std::u16string Text(int id) const { return GetWindowTextW(Control(id)); }
    bool TextIs(int id, const std::u16string& text) const {
        return WaitUntil([&] { return Text(id) == text; });
    }
    void Press(int id) const { PressButton(Control(id)); }
    // Use this only when the page will accept its values: if validation keeps the sheet open, the
    // join does not return. Joining first also means that the result and the record are final when
    // the caller reads them.
    LRESULT PressOk() {
        PressButton(GetDlgItem(sheet_, IDOK));
        thread_.join();
        return result_;
    }
    bool SheetOpen() const { return !FindVisibleWindows(kCaption).empty(); }
    // The tests read this after PressOk, when the sheet's thread has ended and no longer changes
    // the record.
    const PDDevMode& Record() const { return *holder_.Record(); }
    HWND Page() const { return page_.Hwnd(); }

  private:
    PDDevModeHolder holder_{UiTestModule(), HANDLE(nullptr)};
    PDColorAdjustDialog page_;
    std::thread thread_;
    HWND sheet_ = nullptr;
    // Stays at -2 until PropertySheetW has returned, so it cannot be mistaken for the 1 the tests
    // expect after OK.
    std::atomic<LRESULT> result_{-2};
};

// File dialogs and message boxes answered by the test.
class Answers {
  public:
    explicit Answers(std::u16string path) : path_(std::move(path)) {
        // The member is read at each request, so Choose() changes the answer for later dialogs
        // without installing a new handler.
        SetFileDialogAnswer([this](const FileDialogRequest&, std::u16string& path) {
            path = path_;
            return true;
        });
        SetMessageBoxAnswer([this](const MessageBoxRequest& box) {
            boxes_.push_back(box.text);
            return IDOK;
        });
    }
    ~Answers() {
        SetFileDialogAnswer(nullptr);
        SetMessageBoxAnswer(nullptr);
    }
    void Choose(const std::u16string& path) { path_ = path; }
    std::vector<std::u16string> Boxes() const { return boxes_; }

  private:
    std::u16string path_;
    std::vector<std::u16string> boxes_;
};

class ColorAdjustPageTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "svr47-page-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so afterwards pattern holds the name of the
        // new directory.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The record keeps gamma, contrast, brightness in that order, while kGroups runs gamma,
        // brightness, contrast: the 64s appear in kGroups[2] and the -20s in kGroups[1]. The
        // second flag is gamma's Same box. It is 0, which lets gamma hold three different values;
        // the other two groups are tied and hold equal ones.
        adjust_ = PDColorAdjust{1, 0, 1, 1, {-3, 4, 1}, {64, 64, 64}, {-20, -20, -20}};
        // The reset comes first because it would overwrite the changes below. They give one
        // channel a curve of its own, so a lost or reset fine adjustment shows up in the
        // comparisons.
        ResetFineAdjust(fine_);
        fine_.fineOn = 1;
        fine_.eachColor = 1;
        fine_.shownChannel = 2;
        fine_.channels[1].pointCount = 3;
        fine_.channels[1].pointX[1] = 90;
        fine_.channels[1].pointY[1] = 40;
        fine_.channels[1].pointX[2] = 255;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::u16string Path(const char* name) const { return Utf8ToUtf16((dir_ / name).string()); }

    fs::path dir_;
    PDColorAdjust adjust_{};
    PDFineAdjust fine_{};
};

TEST_F(ColorAdjustPageTest, ASavedFileLoadsBackTheValuesSameBoxesAndFineCurves) {
    Answers answers(Path("a.svr"));
    PageRun run(adjust_, fine_);
    ASSERT_TRUE(run.Page());
    run.Press(color_ids::kSave);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir_ / "a.svr"); }));
    EXPECT_EQ(fs::file_size(dir_ / "a.svr"), 2873u);

    UserTypeText(run.Control(kGroups[0].edits[0]), u"5");
    UserCheck(run.Control(kGroups[0].same), true);
    // Defaults wipes what was typed, so the values seen after Load must come from the file. Green
    // gamma is awaited at 0 because neither its old 4 nor the 5 copied from red could pass for
    // that.
    PressButton(run.Control(color_ids::kDefaults));
    ASSERT_TRUE(run.TextIs(kGroups[0].edits[1], u"0"));
    run.Press(color_ids::kLoad);
    // Green returns to 4 only if Load also clears the Same box; a tied green would show red's -3.
    ASSERT_TRUE(run.TextIs(kGroups[0].edits[1], u"4"));
    EXPECT_EQ(run.Text(kGroups[0].edits[0]), u"-3");
    EXPECT_EQ(run.Text(kGroups[2].edits[0]), u"64");  // contrast
    EXPECT_EQ(IsDlgButtonChecked(run.Page(), kGroups[0].same), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(run.Page(), kGroups[1].same), BST_CHECKED);

    ASSERT_EQ(run.PressOk(), 1);
    // The comparison covers the whole record, flags included, not just the values shown in the
    // edits.
    EXPECT_EQ(0, std::memcmp(&run.Record().colorAdjust, &adjust_, sizeof adjust_));
    EXPECT_EQ(0, std::memcmp(&run.Record().fineAdjust, &fine_, sizeof fine_));
    EXPECT_TRUE(answers.Boxes().empty());
}

TEST_F(ColorAdjustPageTest, ShortOrForeignFilesAreRefusedAndExtraBytesIgnored) {
    PDAdjustFileImage image;
    PDColorAdjust other = adjust_;
    other.gamma[0] = 5;
    other.gamma[1] = 5;
    std::array<BYTE, kOutputTablesSize> tables{};
    BuildAdjustFileImage(other, fine_, tables, image);
    const char* bytes = reinterpret_cast<const char*>(&image);
    // One byte less than the 2873 of a saved file. Each temporary stream is closed at the end of
    // its statement, so the file is complete before the page reads it.
    std::ofstream(dir_ / "short.svr", std::ios::binary).write(bytes, 2872);
    std::string foreign(bytes, sizeof image);
    // The length stays right and a single byte near the start differs, so this file can be refused
    // only for its content.
    foreign[7] = 'X';
    std::ofstream(dir_ / "foreign.svr", std::ios::binary) << foreign;
    std::string longer(bytes, sizeof image);
    longer += "trailing bytes";
    std::ofstream(dir_ / "long.svr", std::ios::binary) << longer;

    Answers answers(Path("short.svr"));
    PageRun run(adjust_, fine_);
    ASSERT_TRUE(run.Page());
    run.Press(color_ids::kLoad);
    ASSERT_TRUE(WaitUntil([&] { return answers.Boxes().size() == 1; }));
    answers.Choose(Path("foreign.svr"));
    run.Press(color_ids::kLoad);
    ASSERT_TRUE(WaitUntil([&] { return answers.Boxes().size() == 2; }));
    for (const auto& text : answers.Boxes()) {
        EXPECT_EQ(text, u"Could not read an adjusted file correctly.");
    }
    // A refused file leaves the page as it was: red gamma still shows -3, not the 5 stored in the
    // files.
    EXPECT_EQ(run.Text(kGroups[0].edits[0]), u"-3");
    answers.Choose(Path("missing.svr"));
    run.Press(color_ids::kLoad);
    answers.Choose(Path("long.svr"));
    run.Press(color_ids::kLoad);
    // The long file starts with a complete image, so its gamma of 5 arrives despite the 14 extra
    // bytes.
    ASSERT_TRUE(run.TextIs(kGroups[0].edits[0], u"5"));
    EXPECT_EQ(answers.Boxes().size(), 2u) << "a missing file is passed over silently";
}

TEST_F(ColorAdjustPageTest, WithAdjustOffTheStripsShowPlainRampsAndOnlyLoadAndSaveWork) {
    adjust_.adjustOn = 0;
    PageRun run(adjust_, fine_);
    ASSERT_TRUE(run.Page());
    EXPECT_FALSE(IsWindowEnabled(run.Control(kGroups[1].trackbars[0])));
    EXPECT_FALSE(IsWindowEnabled(run.Control(color_ids::kFineAdjust)));
    EXPECT_TRUE(IsWindowEnabled(run.Control(color_ids::kLoad)));
    EXPECT_TRUE(IsWindowEnabled(run.Control(color_ids::kSave)));

    RECT strip = ControlClientRect(run.Page(), color_ids::kStrips[3]);
    int width = strip.right - strip.left;
    // Finds the first column whose centre falls on the wanted level or above when the 256-pixel
    // ramp is stretched to the strip's width. With a width of 512 and level 128, column 255 gives
    // 511 * 256 / 1024 = 127 and column 256 gives 513 * 256 / 1024 = 128, so column 256 is read.
    // The bitmap is copied anew on each call, which lets WaitUntil see a later repaint.
    auto greyAt = [&](int level) {
        int column = 0;
        while ((2 * column + 1) * 256 / (2 * width) < level) ++column;
        WindowBitmap bitmap;
        CopyWindowBitmap(run.Page(), &bitmap);
        return bitmap
            .pixels[static_cast<std::size_t>((strip.top + 2) * bitmap.width + strip.left + column)];
    };
    ASSERT_TRUE(WaitUntil([&] { return greyAt(128) == RGB(128, 128, 128); }));

    UserCheck(run.Control(color_ids::kAdjust), true);
    ASSERT_TRUE(WaitUntil([&] { return greyAt(128) != RGB(128, 128, 128); }));
    EXPECT_TRUE(IsWindowEnabled(run.Control(kGroups[1].trackbars[0])));
    EXPECT_FALSE(IsWindowEnabled(run.Control(kGroups[1].edits[1])));  // Same brightness
    EXPECT_TRUE(IsWindowEnabled(run.Control(kGroups[0].edits[1])));   // gamma not tied
}

TEST_F(ColorAdjustPageTest, SameTiesGreenAndBlueAndLeavingCorrectsAnOutOfRangeValue) {
    PageRun run(adjust_, fine_);
    ASSERT_TRUE(run.Page());
    UserTypeText(run.Control(kGroups[1].edits[0]), u"200");
    // The tied channels take the limited value at once, 128 for a typed 200, while the edit being
    // typed in keeps its text.
    ASSERT_TRUE(run.TextIs(kGroups[1].edits[2], u"128"));
    EXPECT_EQ(run.Text(kGroups[1].edits[1]), u"128");
    ControlState trackbar;
    ControlStateOf(run.Control(kGroups[1].trackbars[0]), &trackbar);
    EXPECT_EQ(trackbar.position, 128);
    EXPECT_EQ(run.Text(kGroups[1].edits[0]), u"200") << "corrected only on leaving";

    // Pressed directly and not through PressOk, because the page corrects the value and keeps the
    // sheet open, so the thread would not end.
    PressButton(GetDlgItem(GetParent(run.Page()), IDOK));
    ASSERT_TRUE(run.TextIs(kGroups[1].edits[0], u"128"));
    EXPECT_TRUE(run.SheetOpen());
    ControlState edit;
    ControlStateOf(run.Control(kGroups[1].edits[0]), &edit);
    // The corrected text is selected from 0 to 3, all of "128", so typing replaces it.
    EXPECT_EQ(edit.selectionStart, 0);
    EXPECT_EQ(edit.selectionEnd, 3);

    ASSERT_EQ(run.PressOk(), 1);
    const PDColorAdjust& saved = run.Record().colorAdjust;
    EXPECT_EQ((std::vector<int>{saved.brightness[0], saved.brightness[1], saved.brightness[2]}),
              (std::vector<int>{128, 128, 128}));
}

TEST_F(ColorAdjustPageTest, DefaultsZeroTheValuesAndCheckSameButKeepAdjustAndFineCurves) {
    PageRun run(adjust_, fine_);
    ASSERT_TRUE(run.Page());
    run.Press(color_ids::kDefaults);
    ASSERT_TRUE(run.TextIs(kGroups[0].edits[0], u"0"));
    ASSERT_EQ(run.PressOk(), 1);
    // Gamma's Same flag goes from 0 to 1 and all nine values become 0, while the Adjust flag keeps
    // its 1.
    PDColorAdjust expected{1, 1, 1, 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(0, std::memcmp(&run.Record().colorAdjust, &expected, sizeof expected));
    EXPECT_EQ(0, std::memcmp(&run.Record().fineAdjust, &fine_, sizeof fine_));
}

TEST_F(ColorAdjustPageTest, AFailedSaveIsReported) {
    // The folder does not exist in the fresh directory, so the file cannot be created.
    Answers answers(Path("no-folder/a.svr"));
    PageRun run(adjust_, fine_);
    ASSERT_TRUE(run.Page());
    run.Press(color_ids::kSave);
    ASSERT_TRUE(WaitUntil([&] { return answers.Boxes().size() == 1; }));
    EXPECT_EQ(answers.Boxes()[0], u"Could not save an adjusted file correctly.");
}

TEST_F(ColorAdjustPageTest, SpinnersStepFromTheTypedValueAndTrackbarsMoveTheEdits) {
    PageRun run(adjust_, fine_);
    ASSERT_TRUE(run.Page());
    UserTypeText(run.Control(kGroups[0].edits[1]), u"-1");  // gamma green, spinner still at 4
    ASSERT_TRUE(run.TextIs(kGroups[0].edits[1], u"-1"));
    // One step up from the typed -1 gives 0; a step from the spinner's old position 4 would give
    // 5.
    UserStepSpinner(run.Control(kGroups[0].spinners[1]), 1);
    ASSERT_TRUE(run.TextIs(kGroups[0].edits[1], u"0"));
    UserMoveTrackbar(run.Control(kGroups[2].trackbars[0]), -96);  // contrast red
    ASSERT_TRUE(run.TextIs(kGroups[2].edits[0], u"-96"));
    ASSERT_TRUE(run.TextIs(kGroups[2].edits[2], u"-96"));  // Same contrast
    ASSERT_EQ(run.PressOk(), 1);
    const PDColorAdjust& saved = run.Record().colorAdjust;
    int gammaGreen = saved.gamma[1];
    EXPECT_EQ(gammaGreen, 0);
    EXPECT_EQ((std::vector<int>{saved.contrast[0], saved.contrast[1], saved.contrast[2]}),
              (std::vector<int>{-96, -96, -96}));
}

// What svr47 adjust apply stores is what the page holds after Load.
TEST_F(ColorAdjustPageTest, LoadThenOkStoresWhatTheAdjustCommandApplies) {
    // Deliberately unsettled: flags other than 0 and 1, gamma marked as tied with three different
    // values, and a brightness of 200 above the limit of 128.
    PDColorAdjust loaded{3, 1, 0, 2, {1, 2, 3}, {9, -300, 5}, {1, 200, 3}};
    PDAdjustFileImage image;
    std::array<BYTE, kOutputTablesSize> tables{};
    BuildAdjustFileImage(loaded, fine_, tables, image);
    std::ofstream(dir_ / "t.svr", std::ios::binary)
        .write(reinterpret_cast<const char*>(&image), sizeof image);
    Answers answers(Path("t.svr"));
    PageRun run(adjust_, fine_);
    ASSERT_TRUE(run.Page());
    run.Press(color_ids::kLoad);
    ASSERT_TRUE(run.TextIs(kGroups[0].edits[2], u"1"));
    ASSERT_EQ(run.PressOk(), 1);
    // Settled only now, since the file had to be built from the raw values. The page must reach
    // the same record by itself through Load and OK.
    SettleLoadedAdjust(loaded);
    EXPECT_EQ(0, std::memcmp(&run.Record().colorAdjust, &loaded, sizeof loaded));
}

}  // namespace
