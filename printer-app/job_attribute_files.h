// The attribute files of the jobs in the spool ("p00002j000000007-NAME.ipp":
// what each job asked for, its copies and media among them) kept whole
// across a crash.
//
// PAPPL 1.3.1 writes every waiting job's attribute file again, in place, at
// each save of the state: a kill in the middle left it cut short, and the
// job printed at the next start without what it asked for (one copy instead
// of eight). Here each file, once a save has written it whole, is kept in a
// folder of its own (written as atomic_file.h writes); before the state is
// loaded, a file that is not a whole IPP message is put back from there.
#pragma once

#include <filesystem>

// After a save: keeps each job attribute file of `spool` as it is now, and
// drops those of jobs that are gone.
void KeepJobAttributeFiles(const std::filesystem::path& spool);
// Before the state is loaded: mends the files a crash cut short.
void MendJobAttributeFiles(const std::filesystem::path& spool);
