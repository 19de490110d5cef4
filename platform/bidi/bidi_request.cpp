/*
 * Keeps a query and its answer in one object and hands out the objects that take part in an
 * exchange. The caller sets schema and input, an exchange stores the answer through SetReply, and
 * before that the answer's getters yield no data. CreateBidiSpl prefers the installed factory and
 * falls back to the spool store; factoryLock guards that shared choice.
 */
#include <mutex>
#include <new>

#include "platform/bidi/bidi.h"
#include "platform/bidi/bidi_store.h"
#include "platform/spool/store_paths.h"

namespace {
std::mutex factoryLock;
BidiSplFactory factory;
}  // namespace

HRESULT BidiRequest::SetSchema(const std::u16string& schema) {
    if (schema.empty()) return E_INVALIDARG;
    schema_ = schema;
    return S_OK;
}

HRESULT BidiRequest::SetInputData(DWORD type, const BYTE* data, DWORD size) {
    if (type > BIDI_BLOB || (size && !data)) return E_INVALIDARG;
    inputType_ = type;
    input_.assign(data, data + size);
    return S_OK;
}

HRESULT BidiRequest::GetResult(HRESULT* result) const {
    if (!result) return E_INVALIDARG;
    if (!answered_) return E_HANDLE;
    *result = result_;
    return S_OK;
}

HRESULT BidiRequest::GetEnumCount(DWORD* count) const {
    if (!count) return E_INVALIDARG;
    if (!answered_) return E_HANDLE;
    *count = static_cast<DWORD>(entries_.size());
    return S_OK;
}

HRESULT BidiRequest::GetOutputData(DWORD index, std::u16string* schema, DWORD* type,
                                   std::optional<std::vector<BYTE>>* data) const {
    if (!answered_) return E_HANDLE;
    // With two entries, indexes 0 and 1 pass and 2 is refused; each out pointer below may be null
    // when its value is not wanted.
    if (index >= entries_.size()) return E_INVALIDARG;
    const BidiReplyEntry& entry = entries_[index];
    if (schema) *schema = entry.schema;
    if (type) *type = entry.type;
    if (data) *data = entry.data;
    return S_OK;
}

void BidiRequest::SetReply(HRESULT result, std::vector<BidiReplyEntry> entries) {
    answered_ = true;
    result_ = result;
    entries_ = std::move(entries);
}

void SetBidiSplFactory(BidiSplFactory replacement) {
    std::lock_guard guard(factoryLock);
    factory = std::move(replacement);
}

std::unique_ptr<BidiSpl> CreateBidiSpl() {
    // Copied under the lock but called after its release, so a factory that itself calls
    // SetBidiSplFactory does not deadlock.
    BidiSplFactory current;
    {
        std::lock_guard guard(factoryLock);
        current = factory;
    }
    if (current) return current();
    return CreateStoreBidiSpl(SpoolStoreRoot());
}

std::unique_ptr<BidiRequest> CreateBidiRequest() {
    return std::unique_ptr<BidiRequest>(new (std::nothrow) BidiRequest);
}
