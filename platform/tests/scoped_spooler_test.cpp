// The spooler a scope makes current, the one it gives back, and the prints
// a writer reports through it.
#include "platform/spool/scoped_spooler.h"

#include <gtest/gtest.h>

namespace {

TEST(ScopedSpooler, NestedScopesGiveBackTheSpoolerBeforeThem) {
    ASSERT_EQ(CurrentSpooler(), nullptr);
    {
        ScopedSpooler outer(OnePrinterSpooler(u"Outer", u"Model", u"FILE:"));
        EXPECT_EQ(CurrentSpooler(), &outer.Get());
        {
            // While this scope lives it hides the outer one. Its spooler knows a single printer,
            // so opening the outer spooler's printer by name through it gives null.
            ScopedSpooler inner(OnePrinterSpooler(u"Inner", u"Model", u"FILE:"));
            EXPECT_EQ(CurrentSpooler(), &inner.Get());
            EXPECT_NE(inner.Open(u"Inner"), nullptr);
            EXPECT_EQ(inner.Open(u"Outer"), nullptr) << "another spooler's printer";
        }
        EXPECT_EQ(CurrentSpooler(), &outer.Get());
        EXPECT_NE(outer.Open(u"Outer"), nullptr);
    }
    EXPECT_EQ(CurrentSpooler(), nullptr);
}

TEST(ScopedSpooler, TheWriterSaysWhichPagesWentOutWhole) {
    auto owned = OnePrinterSpooler(u"P", u"Model", u"FILE:", {}, std::make_unique<NullSink>());
    // The reference is taken before the move. Moving the unique_ptr hands over ownership but
    // leaves the object where it is, so the test can still reach the spooler once `owned` is
    // empty.
    MemorySpooler& spooler = *owned;
    ScopedSpooler scope(std::move(owned));
    const HANDLE printer = scope.Open(u"P");
    ASSERT_NE(printer, nullptr);
    spooler.FailCalls(1);  // an injected fault is for a call that writes
    EXPECT_TRUE(EndPagePrinter(printer));
    EXPECT_TRUE(EndPagePrinter(printer));
    EXPECT_EQ(spooler.PagesPrinted(u"P"), 2);
    // A null handle fails with its own error code and adds nothing to the count, which stays at
    // the two pages ended above.
    EXPECT_FALSE(EndPagePrinter(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(spooler.PagesPrinted(u"P"), 2);
    DWORD written = 0;
    EXPECT_FALSE(WritePrinter(printer, "x", 1, &written)) << "the fault is still there";
}

}  // namespace
