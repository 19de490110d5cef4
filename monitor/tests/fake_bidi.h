// A scripted spooler object for the channel: answers status reads from a
// queue of replies (the last one repeats), answers button reports, and
// records every request.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/bidi_ctrl.h"
#include "monitor/bidi_protocol.h"
#include "platform/bidi/bidi.h"

// sendResult is what SendRecv returns, `result` the outcome inside the reply; they are apart
// because a request can be delivered and still be answered with a failure. When sendResult fails,
// the request gets neither `result` nor the entries.
struct FakeReply {
    HRESULT sendResult = S_OK;
    HRESULT result = S_OK;
    std::vector<BidiReplyEntry> entries;
};

// The unsigned cast keeps the shifts well defined for negative values: -1 gives FF FF FF FF, and
// 0x1A2B gives 2B 1A 00 00.
inline std::vector<BYTE> Le32(INT value) {
    auto v = static_cast<std::uint32_t>(value);
    return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
            static_cast<BYTE>(v >> 24)};
}

inline FakeReply StatusReply(const BidiStatus& s) {
    return {S_OK,
            S_OK,
            {{kSchemaErrorCode, BIDI_INT, Le32(s.ErrorCode)},
             {kSchemaErrorCodeDetail, BIDI_INT, Le32(s.ErrorCodeDetail)},
             {kSchemaShowButtonType, BIDI_INT, Le32(s.ShowButtonType)},
             {kSchemaButtonResetSW, BIDI_INT, Le32(s.ButtonResetSW)}}};
}

// Shared by the test and the fake objects. The lock allows requests from other threads; a test
// whose channel runs elsewhere should use the methods below, which take it, rather than the
// fields.
struct FakeBidiState {
    std::mutex lock;
    std::vector<std::u16string> actions;
    std::vector<std::u16string> schemas;
    std::vector<std::vector<BYTE>> inputs;
    std::vector<DWORD> inputTypes;
    std::u16string boundPrinter;
    DWORD boundAccess = 0;
    int binds = 0;
    int unbinds = 0;
    int reads = 0;
    int clicks = 0;
    HRESULT bindResult = S_OK;
    std::deque<FakeReply> statusReplies;
    FakeReply clickReply;

    void SetStatus(const BidiStatus& status) {
        std::lock_guard guard(lock);
        statusReplies = {StatusReply(status)};
    }
    void QueueStatus(const BidiStatus& status) {
        std::lock_guard guard(lock);
        statusReplies.push_back(StatusReply(status));
    }
    int Clicks() {
        std::lock_guard guard(lock);
        return clicks;
    }
    int Reads() {
        std::lock_guard guard(lock);
        return reads;
    }
};

class FakeBidiSpl : public BidiSpl {
  public:
    explicit FakeBidiSpl(std::shared_ptr<FakeBidiState> state) : state_(std::move(state)) {}
    HRESULT BindDevice(const std::u16string& printer, DWORD access) override {
        std::lock_guard guard(state_->lock);
        // A refused bind is not counted, so binds equals unbinds once each successful bind has
        // been released.
        if (Failed(state_->bindResult)) return state_->bindResult;
        ++state_->binds;
        state_->boundPrinter = printer;
        state_->boundAccess = access;
        return S_OK;
    }
    HRESULT UnbindDevice() override {
        std::lock_guard guard(state_->lock);
        ++state_->unbinds;
        return S_OK;
    }
    HRESULT SendRecv(const std::u16string& action, BidiRequest& request) override {
        std::lock_guard guard(state_->lock);
        state_->actions.push_back(action);
        state_->schemas.push_back(request.Schema());
        state_->inputs.push_back(request.Input());
        state_->inputTypes.push_back(request.InputType());
        FakeReply reply;
        // The schema alone tells a click from a status read; whatever is not a click counts as a
        // read.
        if (request.Schema() == kSchemaClickCancelButton) {
            ++state_->clicks;
            reply = state_->clickReply;
        } else {
            ++state_->reads;
            // With nothing queued the default reply stands: success without entries, which the
            // channel reports as a failed read.
            if (!state_->statusReplies.empty()) {
                reply = state_->statusReplies.front();
                // The last reply is kept, so a queue of A, B answers A, B, B and so on.
                if (state_->statusReplies.size() > 1) state_->statusReplies.pop_front();
            }
        }
        // The request is already recorded and counted by now, so failed sends show up in the
        // counters too.
        if (Failed(reply.sendResult)) return reply.sendResult;
        request.SetReply(reply.result, reply.entries);
        return S_OK;
    }

  private:
    std::shared_ptr<FakeBidiState> state_;
};

// Installs the fake as the process's spooler object while it lives.
class FakeBidiInstall {
  public:
    // The factory holds its own reference to the state, and each object it makes works on that
    // same state. It is set for the whole process, so two installs must not overlap: the first to
    // go removes the factory for both.
    explicit FakeBidiInstall(std::shared_ptr<FakeBidiState> state) {
        SetBidiSplFactory(
            [state]() -> std::unique_ptr<BidiSpl> { return std::make_unique<FakeBidiSpl>(state); });
    }
    ~FakeBidiInstall() { SetBidiSplFactory(nullptr); }
};
