// Small helpers shared by the monitor's tests.
#pragma once

#include <chrono>
#include <functional>

#include "platform/sync/sync.h"

// Polls `condition` every 10 ms for up to `limitMs`.
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        Sleep(10);
    }
    return condition();
}
