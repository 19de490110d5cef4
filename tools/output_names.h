// The names of a job's numbered pictures: a preview or proof of several
// pages is written as NAME-1.EXT, NAME-2.EXT, ... beside the name given.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// The name of picture `index` (from 0) of `base`: numbered when the job has
// several, `base` itself otherwise.
std::filesystem::path NumberedPath(const std::filesystem::path& base, std::size_t index,
                                   bool numbered);

// Whether writing `path` (its links followed) could write one of the
// numbered names of `base`: NAME-n.EXT with n from 1, in base's folder
// however either is spelt.
bool IsNumberedNameOf(const std::string& path, const std::string& base);

// Whether the numbered names of `a` and of `b` are the same names: one
// folder, one NAME and one EXT.
bool SameNumbering(const std::string& a, const std::string& b);
