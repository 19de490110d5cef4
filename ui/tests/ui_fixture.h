// A machine with an in-memory spooler holding printers of the model, and the
// interface library's resources as its module.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "common/devmode.h"
#include "common/devmode_holder.h"
#include "platform/spool/spool.h"
#include "platform/tests/machine_fixture.h"
#include "platform/window/window_query.h"
#include "ui/ui_module.h"
#include "ui/ui_resources.h"

// Waits up to five seconds for `condition`, for windows that a sheet's own
// thread makes.
inline bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A control of a window's pages (or of a dialog), a shown one first.
inline WindowDescription Control(HWND window, int id) {
    WindowDescription hidden;
    for (const WindowDescription& d : DescribeWindowTree(window)) {
        if (d.controlId != id || d.className == u"#32770") continue;
        if (d.shown) return d;
        if (!hidden.hwnd) hidden = d;
    }
    return hidden;
}

inline HMODULE UiTestModule() {
    static HMODULE module = CreateTableModule(UiResourceTable(), "/tmp/libSVR47NU-test.so");
    return module;
}

class UiTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        UiDllMain(UiTestModule(), DLL_PROCESS_ATTACH, nullptr);
        spooler_.AddPrinter({u"SVR47D", u"TREMONTANE SVR47D", u"USB001", {}, 0}, nullptr);
        spooler_.AddPrinter({u"Parallel", u"TREMONTANE SVR47D", u"LPT1:", {}, 0}, nullptr);
        spooler_.AddPrinter({u"Other", u"Some Other Driver", u"USB002", {}, 0}, nullptr);
        SetSpooler(&spooler_);
    }
    void TearDown() override {
        for (HANDLE printer : opened_) ClosePrinter(printer);
        SetSpooler(nullptr);
        MachineTest::TearDown();
    }

    HANDLE Open(const char16_t* name) {
        HANDLE printer = nullptr;
        EXPECT_TRUE(OpenPrinterW(name, &printer, nullptr)) << "open";
        opened_.push_back(printer);
        return printer;
    }
    // The printer's defaults as the driver builds them.
    PDDevMode Defaults(const char16_t* name = u"SVR47D") {
        PDDevModeHolder holder(UiTestModule(), name);
        holder.LoadDefaults();
        return *holder.Record();
    }

    MemorySpooler spooler_;
    std::vector<HANDLE> opened_;
};
