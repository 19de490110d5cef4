/*
 * Carries out two exchanges with a printer through the spooler: reading a job's four status values
 * and reporting a button press. Both start in PrepareRequest, which needs an open channel and a
 * printer name and hands back a request with the device already bound. The caller then holds a
 * Binding, which unbinds on every way out. Open and SetPrinter may come in either order, but both
 * must succeed first; Close drops the spooler and keeps the name.
 */
#include "monitor/bidi_ctrl.h"

#include "monitor/bidi_protocol.h"

namespace {

// The field a reply entry's schema path names, or null.
INT* FieldFor(const std::u16string& schema, BidiStatus& status) {
    if (schema == kSchemaErrorCode) return &status.ErrorCode;
    if (schema == kSchemaErrorCodeDetail) return &status.ErrorCodeDetail;
    if (schema == kSchemaShowButtonType) return &status.ShowButtonType;
    if (schema == kSchemaButtonResetSW) return &status.ButtonResetSW;
    return nullptr;
}

// Needs at least four bytes, which the caller checks. The bytes EC 07 00 00 give 0x07EC, or 2028.
INT LittleEndian32(const std::vector<BYTE>& data) {
    auto value = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                 static_cast<std::uint32_t>(data[2]) << 16 |
                 static_cast<std::uint32_t>(data[3]) << 24;
    return static_cast<INT>(value);
}

// Unbinds the device when the request is done with, on every path.
class Binding {
  public:
    explicit Binding(BidiSpl& spooler) : spooler_(spooler) {}
    ~Binding() { spooler_.UnbindDevice(); }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

  private:
    BidiSpl& spooler_;
};

}  // namespace

CBidiCtrl::~CBidiCtrl() {
    Close();
    printerName_.reset();
}

BOOL CBidiCtrl::Open() {
    if (open_) return kFalse;
    spooler_ = CreateBidiSpl();
    if (!spooler_) return kFalse;
    open_ = kTrue;
    return kTrue;
}

BOOL CBidiCtrl::SetPrinter(const WCHAR* printerName) {
    // The old name goes first, so a null or empty name leaves no printer set and later requests
    // fail.
    printerName_.reset();
    if (!printerName || !*printerName) return kFalse;
    printerName_ = std::u16string(printerName);
    return kTrue;
}

void CBidiCtrl::Close() {
    if (!open_) return;
    spooler_.reset();
    open_ = kFalse;
}

std::unique_ptr<BidiRequest> CBidiCtrl::PrepareRequest(const char16_t* schema, DWORD jobId) {
    if (!open_ || !spooler_ || !printerName_) return nullptr;
    auto request = CreateBidiRequest();
    if (!request) return nullptr;
    // Least significant byte first: job 258 is sent as 02 01 00 00.
    const BYTE input[4] = {static_cast<BYTE>(jobId), static_cast<BYTE>(jobId >> 8),
                           static_cast<BYTE>(jobId >> 16), static_cast<BYTE>(jobId >> 24)};
    // Binding is tried last, so when an earlier step fails there is nothing to unbind.
    if (Failed(request->SetSchema(schema)) ||
        Failed(request->SetInputData(BIDI_INT, input, sizeof input)) ||
        Failed(spooler_->BindDevice(*printerName_, BIDI_ACCESS_USER))) {
        return nullptr;
    }
    return request;
}

BOOL CBidiCtrl::GetJobStatus(DWORD jobId, BidiStatus* status) {
    auto request = PrepareRequest(kSchemaJobStatus, jobId);
    if (!request) return kFalse;
    // Declared after the request, so the device is unbound before the request is destroyed.
    Binding binding(*spooler_);
    HRESULT result = E_FAIL;
    DWORD count = 0;
    // A delivered request is not enough: the result carried in the reply must also be a success.
    if (Failed(spooler_->SendRecv(kActionGetAll, *request)) ||
        Failed(request->GetResult(&result)) || Failed(result) ||
        Failed(request->GetEnumCount(&count)) || count != 4) {
        return kFalse;
    }
    // Collected locally, so a failure halfway through the entries leaves the caller's values
    // untouched.
    BidiStatus values{0, 0, 0, 0};
    for (DWORD index = 0; index < 4; ++index) {
        std::u16string schema;
        DWORD type = BIDI_NULL;
        std::optional<std::vector<BYTE>> data;
        if (Failed(request->GetOutputData(index, &schema, &type, &data))) return kFalse;
        // An entry whose data block is shorter than the value counts as
        // missing: its field stays 0.
        if (schema.empty() || !data || data->size() < 4) continue;
        if (INT* field = FieldFor(schema, values)) *field = LittleEndian32(*data);
    }
    if (status) *status = values;
    return status ? kTrue : kFalse;
}

BOOL CBidiCtrl::ClickCancelButton(DWORD jobId) {
    auto request = PrepareRequest(kSchemaClickCancelButton, jobId);
    if (!request) return kFalse;
    Binding binding(*spooler_);
    HRESULT result = E_FAIL;
    return Succeeded(spooler_->SendRecv(kActionSet, *request)) &&
                   Succeeded(request->GetResult(&result)) && Succeeded(result)
               ? kTrue
               : kFalse;
}
