// The command line's copies for `submit`: PAPPL 1.3.1 parses `-n COPIES` and
// then sends no copies with the job, so one print comes out whatever was
// asked. Given as `-o copies=COPIES` instead, they reach the job.
#pragma once

#include <string>
#include <vector>

// The arguments with every `-n COPIES` (or `-nCOPIES`) turned into
// `-o copies=COPIES`.
std::vector<std::string> WithCopiesAsOption(int argc, char* argv[]);
