// CAppDirProxy: the director requests to another hub.
#include "directors/AppDirProxy.h"

#include "directors/DeviceRequests.h"
#include "directors/DirectorRequests.h"
#include "foundation/Trace.h"
#include "objects/directory/ProxyRequest.h"

// Sends each director operation to a director of another hub as one one-way request, whose id and
// tagged fields are the ones CAppDir::Dispatch(CMessage&) reads there. Operations without
// arguments go through SendId; all go through SendOrReport, which only traces a failed send.
TRACE_MODULE_OF(trace_modules::kAppDirProxy);

// Requests are only sent from a proxy, so any request arriving here is traced and asserted.
void CAppDirProxy::Dispatch(CMessage&) {
    TRACE_ERROR("CAppDir::Dispatch: Should never get here!\n");
    TRACE_ASSERT(false);
}

// A failed send is traced only; the caller is not told and nothing is retried.
void CAppDirProxy::SendOrReport(CProxyRequest& request) {
    if (!request.Send(*this))
        TRACE_ERROR("SendFailed!\n");
}

void CAppDirProxy::SendId(int32_t id) {
    CProxyRequest request(static_cast<uint32_t>(id));
    SendOrReport(request);
}

void CAppDirProxy::DetachDirDevice(HDirDeviceBase device) {
    CProxyRequest request(kDetachDeviceRequest);
    request.AddRef("DDEV", device);
    SendOrReport(request);
}

void CAppDirProxy::UpdateAll() { SendId(kUpdateAllRequest); }

void CAppDirProxy::LineButton(int32_t line, int32_t column) {
    CProxyRequest request(kLineButtonRequest);
    request.AddInt("LINE", line).AddInt("COL_", column);
    SendOrReport(request);
}

void CAppDirProxy::HoldButton(int32_t column) {
    CProxyRequest request(kHoldButtonRequest);
    request.AddInt("COL_", column);
    SendOrReport(request);
}

void CAppDirProxy::DropButton(int32_t column) {
    CProxyRequest request(kDropButtonRequest);
    request.AddInt("COL_", column);
    SendOrReport(request);
}

void CAppDirProxy::DialKey(char key) {
    CProxyRequest request(kDialKeyRequest);
    // Sent as a signed char's value, which the far director's cast back to char turns into the
    // same key.
    request.AddInt("KEY_", static_cast<signed char>(key));
    SendOrReport(request);
}

void CAppDirProxy::Handset(bool up) {
    CProxyRequest request(kHandsetRequest);
    request.AddBool("UP__", up);
    SendOrReport(request);
}

void CAppDirProxy::NextButton() { SendId(kNextRequest); }
void CAppDirProxy::SpeakerButton() { SendId(kSpeakerRequest); }
void CAppDirProxy::BusyAllButton() { SendId(kBusyAllRequest); }
void CAppDirProxy::RecordButton() { SendId(kRecordRequest); }

void CAppDirProxy::DelayDumpButton(bool down) {
    CProxyRequest request(kDelayDumpRequest);
    request.AddBool("DOWN", down);
    SendOrReport(request);
}

void CAppDirProxy::TransferButton() { SendId(kTransferRequest); }
void CAppDirProxy::MuteButton() { SendId(kMuteRequest); }

void CAppDirProxy::SetModeNegated(bool on) {
    CProxyRequest request(kSetModeRequest);
    request.AddBool("ON__", on);
    SendOrReport(request);
}

// The far director receives !on in SetModeNegated, which is where its mode is handled.
void CAppDirProxy::SetMode(bool on) { SetModeNegated(!on); }

void CAppDirProxy::Text(int32_t textType, int32_t line, const char* text) {
    CProxyRequest request(kTextRequest);
    // The text is cut to kTextChars because the far director refuses a text request whose text
    // doesn't fit that length.
    request.AddInt("TTYP", textType)
        .AddText("TEXT", device_fields::CutText(text, device_fields::kTextChars))
        .AddInt("LINE", line);
    SendOrReport(request);
}

// The handle takes its own reference before the one held since creation is released, so the
// returned handle keeps the proxy alive.
HNetObj MakeAppDirProxy() {
    auto* proxy = new CAppDirProxy();
    HNetObj handle(static_cast<CNetObj*>(proxy));
    proxy->Release();
    return handle;
}
