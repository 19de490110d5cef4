// A barrier for a few threads that meet often and briefly: it spins first
// and then sleeps, so a waiter whose partner lost its core gives the core
// back instead of burning it. Arriving and waiting are separate steps, so a
// thread can do work that needs nothing from its partners in between.
#pragma once

#include <emmintrin.h>

#include <atomic>
#include <chrono>

class SpinBarrier {
  public:
    explicit SpinBarrier(unsigned parties) : parties_(parties) {}

    // Marks this thread's arrival; the ticket is handed to Wait.
    unsigned Arrive() {
        const unsigned generation = generation_.load(std::memory_order_acquire);
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == parties_) {
            arrived_.store(0, std::memory_order_relaxed);
            generation_.store(generation + 1, std::memory_order_release);
            generation_.notify_all();
        }
        return generation;
    }

    // Returns once every party has arrived for `ticket`; true when the wait
    // outlasted the spinning and had to sleep.
    bool Wait(unsigned ticket) {
        if (generation_.load(std::memory_order_acquire) != ticket) return false;
        const auto giveUp = std::chrono::steady_clock::now() + kSpinTime;
        do {
            for (int k = 0; k < 64; ++k) {
                if (generation_.load(std::memory_order_acquire) != ticket) return false;
                _mm_pause();
            }
        } while (std::chrono::steady_clock::now() < giveUp);
        while (generation_.load(std::memory_order_acquire) == ticket) {
            generation_.wait(ticket, std::memory_order_acquire);
        }
        return true;
    }

    bool ArriveAndWait() { return Wait(Arrive()); }

  private:
    // Several times the usual wait of the line pipeline's threads.
    static constexpr std::chrono::microseconds kSpinTime{1000};

    const unsigned parties_;
    std::atomic<unsigned> arrived_{0};
    std::atomic<unsigned> generation_{0};
};
