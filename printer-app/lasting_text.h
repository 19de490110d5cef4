// Texts the framework keeps a pointer to for as long as a job lives (its
// user, format and name): held for the life of the process.
#pragma once

#include <string>

const char* LastingText(const std::string& text);
