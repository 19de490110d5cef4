/*
 * Checks the two adjustment dialog templates in both languages against the control ids that the
 * code looks up. The ids a template must hold are gathered from the id constants, then the English
 * and Japanese items are walked side by side.
 */
#include "ui/adjust_templates.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Any id other than that of Fine Adjust yields the Color Adjust list.
std::vector<int> RequiredIds(DWORD id) {
    if (id == kFineAdjustTemplateId) {
        using namespace fine_ids;
        std::vector<int> ids = {kFrame,       kAdjust,     kEditor,     kEachColor,
                                kChannelList, kInputLabel, kInputValue, kOutputLabel,
                                kOutputValue, kDefaults,   IDOK,        IDCANCEL};
        ids.insert(ids.end(), std::begin(kStrips), std::end(kStrips));
        return ids;
    }
    using namespace color_ids;
    std::vector<int> ids = {kAdjust, kFineAdjust, kDefaults, kLoad, kSave};
    ids.insert(ids.end(), std::begin(kStrips), std::end(kStrips));
    for (const ValueGroup& g : kGroups) {
        ids.insert(ids.end(), {g.frame, g.minLabel, g.maxLabel, g.same});
        for (int c = 0; c < 3; ++c) {
            ids.insert(ids.end(), {g.labels[c], g.trackbars[c], g.edits[c], g.spinners[c]});
        }
    }
    return ids;
}

TEST(AdjustTemplates, BothLanguagesHoldEveryControlOnceInsideTheDialog) {
    for (DWORD id : {kFineAdjustTemplateId, kColorAdjustTemplateId}) {
        const DialogTemplate* english = AdjustDialogTemplate(id, kLangEnglish);
        const DialogTemplate* japanese = AdjustDialogTemplate(id, kLangJapanese);
        ASSERT_TRUE(english && japanese) << id;
        // Two different templates, so Japanese is not simply answered with the English one.
        EXPECT_NE(english, japanese);
        // Stops the test on a mismatch, because the loop below indexes both templates by the
        // English count.
        ASSERT_EQ(english->itemCount, japanese->itemCount) << id;
        std::set<int> seen;
        for (int i = 0; i < english->itemCount; ++i) {
            const DialogItemTemplate& e = english->items[i];
            const DialogItemTemplate& j = japanese->items[i];
            // `second` is false when the id was already in the set.
            EXPECT_TRUE(seen.insert(e.id).second) << id << ": id " << e.id << " twice";
            EXPECT_EQ(e.id, j.id);
            EXPECT_EQ(e.x, j.x);
            EXPECT_EQ(e.y, j.y);
            EXPECT_LE(e.x + e.cx, english->cx) << id << ": id " << e.id;
            EXPECT_LE(e.y + e.cy, english->cy) << id << ": id " << e.id;
        }
        // Only missing ids fail here; a template may hold further items.
        for (int required : RequiredIds(id)) EXPECT_EQ(seen.count(required), 1u) << required;
    }
    // An id that belongs to neither dialog gives null.
    EXPECT_EQ(AdjustDialogTemplate(126, kLangEnglish), nullptr);
}

}  // namespace
