/*
 * Turns hand-overs into text and back in two forms: a file name that carries three numbers, and a
 * record with one line of five numbers per hand-over. Both readers pass over what does not fit the
 * form instead of reporting it. Nothing is kept between calls and no lock is taken, so callers
 * have to order their own reads and writes of the record.
 */
#include "printer-app/pool_handoffs.h"

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>

#include "printer-app/atomic_file.h"

namespace {

constexpr char kCopyPrefix[] = "pool-";

}  // namespace

std::string PoolCopyName(int poolId, int jobId, int attempt, const std::string& extension) {
    return kCopyPrefix + std::to_string(poolId) + "-" + std::to_string(jobId) + "-" +
           std::to_string(attempt) + extension;
}

std::optional<PoolHandoff> PoolCopyOf(const std::filesystem::path& file) {
    // One to nine digits without a leading zero keep each number within 1 to 999999999, so
    // std::stoi below cannot overflow: "pool-3-12-1.jpg" gives 3, 12 and 1, while
    // "pool-03-12-1.jpg" is no copy.
    static const std::regex kCopy(
        "pool-([1-9][0-9]{0,8})-([1-9][0-9]{0,8})-([1-9][0-9]{0,8})(\\..*)?");
    const std::string name = file.filename().string();
    std::smatch match;
    if (!std::regex_match(name, match, kCopy)) return std::nullopt;
    PoolHandoff copy;
    copy.poolId = std::stoi(match[1]);
    copy.jobId = std::stoi(match[2]);
    copy.attempt = std::stoi(match[3]);
    return copy;
}

std::vector<PoolHandoff> ReadHandoffRecord(const std::filesystem::path& file) {
    std::vector<PoolHandoff> handoffs;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        PoolHandoff h;
        std::string rest;
        // Exactly five positive numbers make a hand-over: a short line, a sixth word or a number
        // too large for int drops the line. A file that cannot be opened yields no lines, hence an
        // empty list.
        if (fields >> h.poolId >> h.jobId >> h.memberId >> h.memberJobId >> h.attempt &&
            !(fields >> rest) && h.poolId > 0 && h.jobId > 0 && h.memberId > 0 &&
            h.memberJobId > 0 && h.attempt > 0) {
            handoffs.push_back(h);
        }
    }
    return handoffs;
}

bool WriteHandoffRecord(const std::filesystem::path& file, const std::vector<PoolHandoff>& handoffs,
                        std::string& error) {
    std::string text;
    for (const PoolHandoff& h : handoffs) {
        text += std::to_string(h.poolId) + " " + std::to_string(h.jobId) + " " +
                std::to_string(h.memberId) + " " + std::to_string(h.memberJobId) + " " +
                std::to_string(h.attempt) + "\n";
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return WriteFileAtomically(file, {bytes, text.size()}, error);
}
