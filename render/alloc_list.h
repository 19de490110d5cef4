// The device's allocation list: every block the device owns, the device
// record itself among them, each block carrying the link to the next one
// ahead of its payload. Freeing the list frees every block.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

class AllocList {
  public:
    AllocList() = default;
    ~AllocList() { FreeAll(); }
    AllocList(const AllocList&) = delete;
    AllocList& operator=(const AllocList&) = delete;

    // A new zero-initialised object on the list; null when memory is short.
    template <typename T>
    T* New() {
        void* raw = ::operator new(sizeof(Block) + sizeof(T), std::nothrow);
        if (!raw) return nullptr;
        auto* block = new (raw) Block{head_, &Destroy<T>};
        T* object = new (Payload(block)) T();
        head_ = block;
        return object;
    }

    void FreeAll() {
        while (head_) {
            Block* next = head_->next;
            head_->destroy(Payload(head_));
            ::operator delete(head_);
            head_ = next;
        }
    }

  private:
    struct alignas(std::max_align_t) Block {
        Block* next;
        void (*destroy)(void*);
    };
    static void* Payload(Block* block) { return reinterpret_cast<char*>(block) + sizeof(Block); }
    template <typename T>
    static void Destroy(void* object) {
        static_cast<T*>(object)->~T();
    }

    Block* head_ = nullptr;
};
