/*
 * Counts ended jobs per printer in a map sorted by day and unit, with a CSV file behind each map.
 * The first use of a printer reads its file; from then on the map is what counts and the file is
 * only written. Add changes the map, drops the oldest days and writes the file whole, while Rows
 * and Csv answer from the map. One mutex covers all printers and stays held during file access
 * too.
 */
#include "printer-app/print_record.h"

#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "printer-app/atomic_file.h"

namespace {

namespace fs = std::filesystem;

// A plain pointer without a lock: the object has to be built before other threads ask for it and
// must outlive their use of it.
PrintRecord* installed = nullptr;

// A count read back: a number of at most nine digits.
bool ReadCount(const std::string& text, int& count) {
    // Nine digits fit a 32-bit int, so std::stoi cannot throw. A sign or a space fails the text,
    // and count then keeps its value.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    count = std::stoi(text);
    return true;
}

}  // namespace

std::vector<RecordRow> RowsOfCsv(const std::string& text) {
    static const std::regex kDay("[0-9]{4}-[0-9]{2}-[0-9]{2}");
    static const std::set<std::string> kUnits{"upper", "lower", "auto"};
    std::vector<RecordRow> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        // The header line has seven fields as well, but "day" does not match kDay, so it drops out
        // here without a case of its own.
        if (fields.size() != 7 || !std::regex_match(fields[0], kDay) || !kUnits.count(fields[1]))
            continue;
        RecordRow row{fields[0], fields[1], {}};
        DayCounts& c = row.counts;
        if (ReadCount(fields[2], c.prints) && ReadCount(fields[3], c.photos) &&
            ReadCount(fields[4], c.jobs) && ReadCount(fields[5], c.failed) &&
            ReadCount(fields[6], c.canceled)) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::string CsvOfRows(const std::vector<RecordRow>& rows) {
    std::string csv = std::string(PrintRecord::kCsvHeader) + "\n";
    for (const RecordRow& row : rows) {
        const DayCounts& c = row.counts;
        csv += row.day + "," + row.unit + "," + std::to_string(c.prints) + "," +
               std::to_string(c.photos) + "," + std::to_string(c.jobs) + "," +
               std::to_string(c.failed) + "," + std::to_string(c.canceled) + "\n";
    }
    return csv;
}

PrintRecord::PrintRecord(fs::path folder) : folder_(std::move(folder)) {
    installed = this;
}

PrintRecord::~PrintRecord() {
    installed = nullptr;
}

PrintRecord* PrintRecord::Installed() {
    return installed;
}

std::string PrintRecord::DayOf(time_t time) {
    // localtime_r fills this local struct, where localtime would share one buffer between threads.
    tm local{};
    localtime_r(&time, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return day;
}

fs::path PrintRecord::FileOf(int printerId) const {
    return folder_ / ("printer-" + std::to_string(printerId) + ".csv");
}

// The caller holds mutex_. The entry is made even when the file is missing or empty, so the disk
// is read once per printer. The reference stays good when other printers are added, since a
// std::map does not move its elements.
PrintRecord::Days& PrintRecord::Loaded(int printerId) {
    auto found = printers_.find(printerId);
    if (found != printers_.end()) return found->second;
    Days& days = printers_[printerId];
    std::ifstream in(FileOf(printerId), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (const RecordRow& row : RowsOfCsv(text.str())) days[{row.day, row.unit}] = row.counts;
    return days;
}

bool PrintRecord::Add(int printerId, const RecordRow& job, JobOutcome outcome, std::string& error) {
    std::lock_guard lock(mutex_);
    Days& days = Loaded(printerId);
    // A day and unit not seen before start here with all counts at zero.
    DayCounts& counts = days[{job.day, job.unit}];
    counts.prints += job.counts.prints;
    counts.photos += job.counts.photos;
    counts.jobs += 1;
    if (outcome == JobOutcome::Failed) counts.failed += 1;
    if (outcome == JobOutcome::Canceled) counts.canceled += 1;
    // Days are counted, not rows: a day with both an upper and a lower row takes one place of
    // kKeptDays. Walking from the end meets the newest first, because YYYY-MM-DD sorts as text in
    // date order. With 401 days present, the oldest loses all its rows.
    std::set<std::string> kept;
    for (auto it = days.rbegin(); it != days.rend(); ++it) {
        if (kept.size() < kKeptDays) kept.insert(it->first.first);
    }
    std::vector<RecordRow> rows;
    for (auto it = days.begin(); it != days.end();) {
        if (!kept.count(it->first.first)) {
            // erase returns the next element, so only a kept row advances the iterator itself.
            it = days.erase(it);
            continue;
        }
        rows.push_back({it->first.first, it->first.second, it->second});
        ++it;
    }
    // With an error code the call does not throw; ec is not read, so the result of Add comes from
    // the write alone.
    std::error_code ec;
    fs::create_directories(folder_, ec);
    const std::string csv = CsvOfRows(rows);
    return WriteFileAtomically(
        FileOf(printerId), {reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()}, error);
}

std::vector<RecordRow> PrintRecord::Rows(int printerId) {
    std::lock_guard lock(mutex_);
    std::vector<RecordRow> rows;
    for (const auto& [key, counts] : Loaded(printerId))
        rows.push_back({key.first, key.second, counts});
    return rows;
}

// Takes no lock itself: Rows locks mutex_, which is not recursive, so holding it here would
// deadlock.
std::string PrintRecord::Csv(int printerId) {
    return CsvOfRows(Rows(printerId));
}
