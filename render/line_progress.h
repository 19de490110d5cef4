// The progress of one thread through the lines of a print, which another
// thread waits on: it spins first and then sleeps, so a waiter whose partner
// lost its core gives the core back instead of burning it.
#pragma once

#include <emmintrin.h>

#include <atomic>
#include <chrono>

#include "platform/win_types.h"

class alignas(64) LineProgress {
  public:
    // Every line up to `line` is done, and all it wrote is visible to waiters.
    void Publish(LONG line) {
        done_.store(line, std::memory_order_release);
        done_.notify_all();
    }

    bool Done(LONG line) const { return done_.load(std::memory_order_acquire) >= line; }

    // The last line published, -1 before the first.
    LONG Line() const { return done_.load(std::memory_order_acquire); }

    // Returns once `line` is done; true when the wait outlasted the spinning
    // and had to sleep.
    bool WaitFor(LONG line) {
        if (done_.load(std::memory_order_acquire) >= line) return false;
        const auto giveUp = std::chrono::steady_clock::now() + kSpinTime;
        do {
            for (int k = 0; k < 64; ++k) {
                if (done_.load(std::memory_order_acquire) >= line) return false;
                _mm_pause();
            }
        } while (std::chrono::steady_clock::now() < giveUp);
        for (LONG seen = done_.load(std::memory_order_acquire); seen < line;
             seen = done_.load(std::memory_order_acquire)) {
            done_.wait(seen, std::memory_order_acquire);
        }
        return true;
    }

  private:
    // A few lines' work of the line pipeline: a partner later than that has
    // most likely lost its core, and spinning on would keep it from one.
    static constexpr std::chrono::microseconds kSpinTime{200};

    std::atomic<LONG> done_{-1};
};
