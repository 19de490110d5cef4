// The photo the owner proves beside the Driver Settings: sent from the
// printer's Driver Settings page, kept in the state folder beside the
// printer's record, and handed to the sheet's program, which shows its proof
// with the sheet's settings next to the sheet.
//
// The browser sends the file as the body of a request of its own: PAPPL 1.3
// drops a file of a multipart form beyond 2 MB without a word, smaller than
// a camera's photo.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <filesystem>
#include <string>

// The largest photo taken (a 100 MP JPEG is about 40 MB).
inline constexpr std::uintmax_t kProofPhotoLimit = std::uintmax_t{200} << 20;

std::filesystem::path ProofPhotoPath(const std::filesystem::path& stateFolder, int printerId);

// The photo's own name as the browser gave it (kept beside the photo), or "".
std::string ProofPhotoName(const std::filesystem::path& kept);

// `name` as a title may show it: what the browser sent, percent-decoded,
// without control characters or invalid UTF-8, at most 100 bytes.
std::string ShownPhotoName(const std::string& encoded);

// Reads the request's body, the photo, into `kept`: into a new file of the
// same folder, renamed over `kept` once whole. False with `error` (and the
// HTTP status to answer) when the body is missing, too large or cut short,
// or the file cannot be written; `kept` is then as it was.
bool ReceiveProofPhoto(pappl_client_t* client, const std::filesystem::path& kept,
                       const std::string& name, http_status_t& status, std::string& error);
