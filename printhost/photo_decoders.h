// The decoders behind LoadPhoto, one per file format. Each reads an open file
// positioned at its start and returns false with `why` set (without the file
// name) when the file cannot be decoded.
#pragma once

#include <cstdio>
#include <string>

#include "printhost/photo_picture.h"

bool DecodeJpeg(std::FILE* file, RgbPicture& picture, std::string& why);
bool DecodePng(std::FILE* file, RgbPicture& picture, std::string& why);
bool DecodeTiff(const std::string& path, RgbPicture& picture, std::string& why);
bool DecodePpm(std::FILE* file, RgbPicture& picture, std::string& why);
