// The bidirectional request channel as the status monitor uses it: a
// spooler object bound to one printer at a time, and request objects carrying
// a schema path, typed input data, and after sending a result code and the
// reply entries (schema path, data type, data block).
//
// Spooler objects come from a process-wide factory: the store's channel by
// default (bidi_store.h), a fake in tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

using HRESULT = LONG;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// The printer's side did not answer in time.
inline constexpr HRESULT E_BIDI_TIMEOUT = static_cast<HRESULT>(0x800705B4u);
// No printer of that name, or nobody serves its channel.
inline constexpr HRESULT E_BIDI_NO_DEVICE = static_cast<HRESULT>(0x80070709u);
constexpr bool Succeeded(HRESULT hr) {
    return hr >= 0;
}
constexpr bool Failed(HRESULT hr) {
    return hr < 0;
}

inline constexpr DWORD BIDI_NULL = 0;
inline constexpr DWORD BIDI_INT = 1;
inline constexpr DWORD BIDI_FLOAT = 2;
inline constexpr DWORD BIDI_BOOL = 3;
inline constexpr DWORD BIDI_STRING = 4;
inline constexpr DWORD BIDI_TEXT = 5;
inline constexpr DWORD BIDI_ENUM = 6;
inline constexpr DWORD BIDI_BLOB = 7;

inline constexpr DWORD BIDI_ACCESS_ADMINISTRATOR = 1;
inline constexpr DWORD BIDI_ACCESS_USER = 2;

struct BidiReplyEntry {
    std::u16string schema;
    DWORD type = BIDI_NULL;
    std::optional<std::vector<BYTE>> data;  // nothing: the entry has no data block
};

class BidiRequest {
  public:
    HRESULT SetSchema(const std::u16string& schema);
    HRESULT SetInputData(DWORD type, const BYTE* data, DWORD size);
    // The result code of the request once it was sent; E_HANDLE before.
    HRESULT GetResult(HRESULT* result) const;
    HRESULT GetEnumCount(DWORD* count) const;
    // Entry `index` of the reply; E_INVALIDARG past the last one.
    HRESULT GetOutputData(DWORD index, std::u16string* schema, DWORD* type,
                          std::optional<std::vector<BYTE>>* data) const;

    // For spooler objects: what to send, and the reply they received.
    const std::u16string& Schema() const { return schema_; }
    DWORD InputType() const { return inputType_; }
    const std::vector<BYTE>& Input() const { return input_; }
    void SetReply(HRESULT result, std::vector<BidiReplyEntry> entries);

  private:
    std::u16string schema_;
    DWORD inputType_ = BIDI_NULL;
    std::vector<BYTE> input_;
    bool answered_ = false;
    HRESULT result_ = E_FAIL;
    std::vector<BidiReplyEntry> entries_;
};

class BidiSpl {
  public:
    virtual ~BidiSpl() = default;
    virtual HRESULT BindDevice(const std::u16string& printer, DWORD access) = 0;
    virtual HRESULT UnbindDevice() = 0;
    // Sends one request to the bound printer and waits (bounded) for its reply.
    virtual HRESULT SendRecv(const std::u16string& action, BidiRequest& request) = 0;
};

using BidiSplFactory = std::function<std::unique_ptr<BidiSpl>()>;
// Replaces the factory (null: the store's channel again).
void SetBidiSplFactory(BidiSplFactory factory);
// Null when the object cannot be created.
std::unique_ptr<BidiSpl> CreateBidiSpl();
std::unique_ptr<BidiRequest> CreateBidiRequest();
