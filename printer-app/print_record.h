// The record of the prints each printer made, per day and print unit: the
// prints (sheets out of the printer, what a ribbon counts), the photos on
// them, and the jobs that ended, failed and were cancelled. One file per
// printer in the state folder (print-record/printer-N.csv), which is the CSV
// a person downloads; rewritten whole at every job's end through
// WriteFileAtomically, so that a crash keeps the last whole record. It keeps
// the newest kKeptDays days.
//
// A job counts once, when it ends: a job a killed server left printing
// counts when it ends after the restart.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct DayCounts {
    int prints = 0;
    int photos = 0;
    int jobs = 0;
    int failed = 0;
    int canceled = 0;
};

struct RecordRow {
    std::string day;   // YYYY-MM-DD, local time
    std::string unit;  // upper, lower, or auto (the printer's choice)
    DayCounts counts;
};

enum class JobOutcome { Completed, Failed, Canceled };

class PrintRecord {
  public:
    static constexpr std::size_t kKeptDays = 400;
    static constexpr char kCsvHeader[] = "day,unit,prints,photos,jobs,failed,canceled";

    explicit PrintRecord(std::filesystem::path folder);
    ~PrintRecord();
    PrintRecord(const PrintRecord&) = delete;
    PrintRecord& operator=(const PrintRecord&) = delete;

    // The record of the running server; null before it is set up.
    static PrintRecord* Installed();

    // Adds an ended job of `printerId`; false with `error` when the record
    // could not be written (the counts are kept and go with the next write).
    bool Add(int printerId, const RecordRow& job, JobOutcome outcome, std::string& error);
    // The printer's rows, oldest day first.
    std::vector<RecordRow> Rows(int printerId);
    // The rows as CSV, with its header line.
    std::string Csv(int printerId);

    // The day of `time` in local time, YYYY-MM-DD.
    static std::string DayOf(time_t time);

  private:
    using Key = std::pair<std::string, std::string>;  // day, unit
    using Days = std::map<Key, DayCounts>;

    Days& Loaded(int printerId);
    std::filesystem::path FileOf(int printerId) const;

    std::filesystem::path folder_;
    std::mutex mutex_;
    std::map<int, Days> printers_;
};

// The rows of a record's CSV text (a damaged line is left out).
std::vector<RecordRow> RowsOfCsv(const std::string& text);
std::string CsvOfRows(const std::vector<RecordRow>& rows);
