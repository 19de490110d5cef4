// The system's own icons, as LoadIcon(NULL, IDI_...) gives them: the stop
// sign, the question mark, the warning triangle and the information sign of
// message boxes, drawn once as 32 x 32 pictures of 32-bit pixels (0xAABBGGRR,
// transparent where alpha is 0).
#pragma once

#include <cstdint>

#include "platform/win_types.h"

inline constexpr DWORD IDI_HAND = 32513;
inline constexpr DWORD IDI_QUESTION = 32514;
inline constexpr DWORD IDI_EXCLAMATION = 32515;
inline constexpr DWORD IDI_ASTERISK = 32516;

// The picture of a system icon (32 * 32 pixels); null for any other id.
const std::uint32_t* SystemIconPixels(DWORD id);
