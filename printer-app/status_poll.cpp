/*
 * Polls the printers one after another and turns what the status channel and the paper count say
 * into PAPPL state. UpdateReasons and UpdateSupplies each replace only the reason bits of their
 * own mask, so reasons set elsewhere outlast a poll. Both compare with what PAPPL already holds
 * and write only on a difference.
 */
#include "printer-app/status_poll.h"

#include <vector>

#include "monitor/bidi_ctrl.h"
#include "platform/spool/store_spooler.h"
#include "platform/text/utf16.h"
#include "printer-app/print_units.h"
#include "printer-app/printer_response.h"
#include "printer-app/printer_state.h"
#include "printer-app/supply_counts.h"

namespace {

// Gives 0 when no job is processing; if several are, the last one visited counts. The arguments 1
// and 0 mean from the first job, without a limit.
int ActiveJobId(pappl_printer_t* printer) {
    int id = 0;
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t* job, void* data) {
            if (papplJobGetState(job) == IPP_JSTATE_PROCESSING)
                *static_cast<int*>(data) = papplJobGetID(job);
        },
        &id, 1, 0);
    return id;
}

void UpdateReasons(pappl_printer_t* printer, const std::u16string& name) {
    BidiStatus status{};
    bool read = ReadPrinterStatus(name, ActiveJobId(printer), status);
    // Without an answer the printer claims nothing, so stale errors go.
    std::optional<pappl_preason_t> reasons =
        read ? ReasonsForStatus(status.ErrorCode) : PAPPL_PREASON_NONE;
    // An answer that maps to no set of reasons leaves both the reasons and the reported status of
    // the last poll standing, unlike a missing answer, which clears them.
    if (!reasons) return;
    const int id = papplPrinterGetID(printer);
    if (read) {
        SetReportedStatus(id, ReportedStatus{status.ErrorCode,
                                             static_cast<std::uint32_t>(status.ErrorCodeDetail)});
    } else {
        SetReportedStatus(id, std::nullopt);
    }
    pappl_preason_t now = papplPrinterGetReasons(printer) & kStatusReasons;
    // The third argument removes every status reason not in the new set: going from A to B adds B
    // and drops A in one call.
    if (now != *reasons) papplPrinterSetReasons(printer, *reasons, kStatusReasons & ~*reasons);
}

void UpdateSupplies(pappl_printer_t* printer, const std::u16string& name) {
    const std::vector<PrintUnitLevel> units = PrintUnitLevels(ReadRemainPaper(Utf16ToUtf8(name)));
    SetPrintUnitCounts(papplPrinterGetID(printer), units);
    std::vector<pappl_supply_t> supplies = SuppliesFor(units);
    pappl_supply_t current[PAPPL_MAX_SUPPLY];
    int count = papplPrinterGetSupplies(printer, PAPPL_MAX_SUPPLY, current);
    bool same = count == static_cast<int>(supplies.size());
    // Unequal counts skip the loop, which keeps the index inside both arrays.
    for (int i = 0; same && i < count; ++i) {
        same = current[i].level == supplies[i].level &&
               std::string(current[i].description) == supplies[i].description;
    }
    if (!same) papplPrinterSetSupplies(printer, static_cast<int>(supplies.size()), supplies.data());
    // Either measure can raise a reason: the percentage limit on supply levels or the print limit
    // on unit counts.
    const auto low = static_cast<pappl_preason_t>(LowSupplyReasons(supplies, LowSupplyPercent()) |
                                                  LowCountReasons(units, LowSupplyPrints()));
    if ((papplPrinterGetReasons(printer) & kLowSupplyReasons) != low) {
        papplPrinterSetReasons(printer, low, kLowSupplyReasons & ~low);
    }
}

}  // namespace

bool ReadPrinterStatus(const std::u16string& name, int jobId, BidiStatus& status) {
    CBidiCtrl channel;
    // The steps run in order and the first failure ends them.
    return channel.Open() && channel.SetPrinter(name.c_str()) &&
           channel.GetJobStatus(static_cast<DWORD>(jobId), &status);
}

bool PollPrinterStatus(pappl_system_t* system, void*) {
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void*) {
            std::u16string name = Utf8ToUtf16(papplPrinterGetName(printer));
            UpdateReasons(printer, name);
            UpdateSupplies(printer, name);
        },
        nullptr);
    // Returning true keeps the PAPPL timer running; false would end the polling.
    return true;
}
