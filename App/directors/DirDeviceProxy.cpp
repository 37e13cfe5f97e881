// CDirDeviceProxy: the device requests to another hub.
#include "directors/DirDeviceProxy.h"

#include "directors/DeviceRequests.h"
#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "foundation/Trace.h"
#include "objects/directory/ProxyRequest.h"

TRACE_MODULE_OF(trace_modules::kDirDeviceProxy);

using device_fields::CutText;

void CDirDeviceProxy::Dispatch(CMessage&) {
    TRACE_INFO("CDirDeviceProxy::Dispatch: Should never be called!\n");
    TRACE_ASSERT(false);
}

void CDirDeviceProxy::SendOrReport(CProxyRequest& request) {
    if (!request.Send(*this))
        TRACE_INFO("SendFailed!\n");
}

void CDirDeviceProxy::SendFlag(int32_t id, bool on) {
    CProxyRequest request(static_cast<uint32_t>(id));
    request.AddBool("ON__", on);
    SendOrReport(request);
}

void CDirDeviceProxy::SetMode(bool on) { SendFlag(kDeviceSetMode, on); }
void CDirDeviceProxy::SetSpeaker(bool on) { SendFlag(kDeviceSetSpeaker, on); }
void CDirDeviceProxy::SetRecord(int32_t value) {
    CProxyRequest request(static_cast<uint32_t>(kDeviceSetRecord));
    request.AddInt("ON__", value);
    SendOrReport(request);
}
void CDirDeviceProxy::SetBusyAll(bool on) { SendFlag(kDeviceSetBusyAll, on); }
void CDirDeviceProxy::SetTransfer(bool on) { SendFlag(kDeviceSetTransfer, on); }
void CDirDeviceProxy::SetMute(bool on) { SendFlag(kDeviceSetMute, on); }
void CDirDeviceProxy::SetRingMute(bool on) { SendFlag(kDeviceSetRingMute, on); }
void CDirDeviceProxy::SetDelayDump(bool on) { SendFlag(kDeviceSetDelayDump, on); }
void CDirDeviceProxy::SetHandset(bool on) { SendFlag(kDeviceSetHandset, on); }
void CDirDeviceProxy::SetFlag4011(bool on) { SendFlag(kDeviceSetFlag4011, on); }

void CDirDeviceProxy::LineState(int32_t line, int32_t column, int32_t state, int32_t time) {
    CProxyRequest request(kDeviceLineState);
    request.AddInt("LINE", line).AddInt("COL_", column).AddInt("STAT", state).AddInt("TIME", time);
    SendOrReport(request);
}

void CDirDeviceProxy::SeizeLine(int32_t line, int32_t column) {
    CProxyRequest request(kDeviceSeizeLine);
    request.AddInt("LINE", line).AddInt("COL_", column);
    SendOrReport(request);
}

void CDirDeviceProxy::RingLine(const char* callerId, int32_t line) {
    CProxyRequest request(kDeviceRingLine);
    request.AddText("CLID", CutText(callerId, device_fields::kCallerIdChars)).AddInt("LINE", line);
    SendOrReport(request);
}

void CDirDeviceProxy::DropLine(const char* callerId, int32_t line) {
    CProxyRequest request(kDeviceDropLine);
    request.AddText("CLID", CutText(callerId, device_fields::kCallerIdChars)).AddInt("LINE", line);
    SendOrReport(request);
}

void CDirDeviceProxy::AnswerLine(const char* callerId, int32_t line, int32_t column) {
    CProxyRequest request(kDeviceAnswerLine);
    request.AddText("CLID", CutText(callerId, device_fields::kCallerIdChars))
        .AddInt("LINE", line)
        .AddInt("COL_", column);
    SendOrReport(request);
}

void CDirDeviceProxy::SelectLine(const char* callerId, int32_t line, int32_t column) {
    CProxyRequest request(kDeviceSelectLine);
    request.AddText("CLID", CutText(callerId, device_fields::kCallerIdChars))
        .AddInt("LINE", line)
        .AddInt("COL_", column);
    SendOrReport(request);
}

void CDirDeviceProxy::DialKey(char key) {
    CProxyRequest request(kDeviceDialKey);
    request.AddInt("KEY_", static_cast<signed char>(key));
    SendOrReport(request);
}

void CDirDeviceProxy::Notify4019() {
    CProxyRequest request(kDeviceNotify4019);
    SendOrReport(request);
}

void CDirDeviceProxy::ShowChange(const char* newShow, const char* oldShow) {
    CProxyRequest request(kDeviceShowChange);
    request.AddText("OLD_", CutText(oldShow, device_fields::kShowNameChars))
        .AddText("NEW_", CutText(newShow, device_fields::kShowNameChars));
    SendOrReport(request);
}

void CDirDeviceProxy::Text(int32_t textType, const char* text, int32_t line) {
    CProxyRequest request(kDeviceText);
    request.AddInt("TTYP", textType).AddText("TEXT", CutText(text, device_fields::kTextChars)).AddInt("LINE", line);
    SendOrReport(request);
}

CRefString CDirDeviceProxy::GetName() {
    {
        CCritSectLock lock(&m_lock);
        if (!m_name.IsEmpty())
            return m_name;
    }
    CProxyRequest request(kDeviceGetName);
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply))
        return CRefString();
    const char* name = reply.GetString(MakeTag("NAME"));
    CCritSectLock lock(&m_lock);
    m_name = CutText(name, device_fields::kShowNameChars);
    return m_name;
}

Route64* CDirDeviceProxy::GetRoute64() {
    CProxyRequest request(kDeviceGetRoute64);
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply))
        return nullptr;
    const uint32_t tag = MakeTag("RRFT");
    const uint32_t* reference = reply.GetDwordArray(tag);
    // The length of an array field counts its elements.
    if (reference == nullptr || reply.GetFieldLength(tag) < 3)
        return &m_route;
    const int32_t device = static_cast<int32_t>(reference[1]);
    const int32_t channel = static_cast<int32_t>(reference[2]);
    // The far device has no audio endpoint.
    if (device == NodeAddress::kNoDevice && channel == NodeAddress::kNoChannel)
        return &m_route;
    NodeAddress address;
    if (!address.Set(HostId(reference[0]), device, channel)) {
        TRACE_ERROR("CDirDeviceProxy::GetRoute64: Route reference %d/%d refused!\n", device, channel);
        return &m_route;
    }
    CCritSectLock lock(&m_lock);
    m_route.SetNodeAddress(address);
    return &m_route;
}

HNetObj MakeDirDeviceProxy() {
    auto* proxy = new CDirDeviceProxy();
    HNetObj handle(static_cast<CNetObj*>(proxy));
    proxy->Release();
    return handle;
}
