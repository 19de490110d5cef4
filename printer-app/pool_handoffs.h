// What a pool has handed to its members, kept so that a crash or a kill at
// any point of a hand-over leaves it known at the next start.
//
// The copy of the document a member's job prints is named after the pool's
// job ("pool-P-J-A.jpg": the pool's printer id, its job id and the attempt),
// so a member's job still waiting or printing says which pool job it is. A
// member's job that ended has no document any more: the record file of the
// state folder holds each hand-over ("P J M MJ A": the member's printer and
// job ids too) from the moment the member's job is in the saved state until
// the pool's job has ended in it, written whole or not at all
// (atomic_file.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct PoolHandoff {
    int poolId = 0;
    int jobId = 0;
    int memberId = 0;
    int memberJobId = 0;
    int attempt = 0;
    bool operator==(const PoolHandoff&) const = default;
};

// The name of the copy for the attempt `attempt` of a pool's job.
std::string PoolCopyName(int poolId, int jobId, int attempt, const std::string& extension);
// The pool's job a document's file is a copy for (no member yet); nothing
// for any other file.
std::optional<PoolHandoff> PoolCopyOf(const std::filesystem::path& file);

// The hand-overs of the record file; a line that is not one is skipped.
std::vector<PoolHandoff> ReadHandoffRecord(const std::filesystem::path& file);
// False with `error` naming the file and the reason; the file is then as it
// was.
bool WriteHandoffRecord(const std::filesystem::path& file, const std::vector<PoolHandoff>& handoffs,
                        std::string& error);
