// CAppDir: creation, the director interface that posts to the pump, the device handles and the
// relays to the devices.
#include "directors/AppDir.h"

#include "calls/Application.h"
#include "calls/PumpThread.h"
#include "calls/Studio.h"
#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kAppDir);

CAppDir::CAppDir(CStudio* studio, HDirDeviceBase device, const char* name, bool talent, bool wideStudio)
    : m_name(name),
      m_pApplication(GetApplication()),
      m_pStudio(studio),
      m_ownDevice(std::move(device)),
      m_bTalent(talent),
      m_bWideStudio(wideStudio) {}

CAppDir::~CAppDir() = default;

template <class Post>
void CAppDir::PostToPump(Post post) {
    if (m_pApplication == nullptr)
        return;
    AddRef();
    post(*m_pApplication);
}

void CAppDir::UpdateAll() {
    if (m_pApplication == nullptr || m_bRefreshWaiting.exchange(true))
        return;
    PostToPump([this](CApplication& application) { application.Reconnect(this); });
}

void CAppDir::LineButton(int32_t line, int32_t column) {
    PostToPump([&](CApplication& application) { application.LineBtn(this, line, column); });
}

void CAppDir::HoldButton(int32_t column) {
    PostToPump([&](CApplication& application) { application.Hold(this, column); });
}

void CAppDir::DropButton(int32_t column) {
    PostToPump([&](CApplication& application) { application.Drop(this, column); });
}

void CAppDir::DialKey(char key) {
    PostToPump([&](CApplication& application) { application.DialKey(this, key); });
}

void CAppDir::Handset(bool up) {
    PostToPump([&](CApplication& application) { application.Handset(this, up); });
}

void CAppDir::NextButton() {
    PostToPump([this](CApplication& application) { application.Next(this); });
}

void CAppDir::SpeakerButton() {
    PostToPump([this](CApplication& application) { application.Speaker(this); });
}

void CAppDir::BusyAllButton() {
    PostToPump([this](CApplication& application) { application.BusyAll(this); });
}

void CAppDir::RecordButton() {
    PostToPump([this](CApplication& application) { application.Record(this); });
}

void CAppDir::DelayDumpButton(bool down) {
    PostToPump([&](CApplication& application) { application.DelayDump(this, down); });
}

void CAppDir::TransferButton() {
    PostToPump([this](CApplication& application) { application.Transfer(this); });
}

void CAppDir::MuteButton() {
    PostToPump([this](CApplication& application) { application.Mute(this); });
}

void CAppDir::SetModeNegated(bool on) {
    PostToPump([&](CApplication& application) { application.SetModeNegated(this, on); });
}

void CAppDir::SetMode(bool on) {
    PostToPump([&](CApplication& application) { application.SetMode(this, on); });
}

void CAppDir::Text(int32_t textType, int32_t line, const char* text) {
    PostToPump([&](CApplication& application) { application.PostText(this, textType, line, CRefString(text)); });
}

void CAppDir::DetachDirDevice(HDirDeviceBase device) {
    bool none = false;
    {
        CCritSectLock lock(&m_lock);
        if (m_ownDevice == device)
            m_ownDevice.Release();
        if (m_secondDevice == device)
            m_secondDevice.Release();
        none = !m_ownDevice.IsValid() && !m_secondDevice.IsValid();
    }
    // The studio is the pump's: leaving it is posted there.
    if (none)
        PostToPump([this](CApplication& application) { application.PostId(this, kDetachMessage); });
}

bool CAppDir::AttachDirDevice(HDirDeviceBase device) {
    CCritSectLock lock(&m_lock);
    if (device.IsValid() && m_secondDevice.IsValid())
        return false;
    m_secondDevice = std::move(device);
    return true;
}

bool CAppDir::IsFree() const {
    CCritSectLock lock(&m_lock);
    return !m_secondDevice.IsValid();
}

CAppDir::Devices CAppDir::GetDevices() const {
    CCritSectLock lock(&m_lock);
    return Devices{m_ownDevice, m_secondDevice};
}

Route64* CAppDir::GetRoute64() const { return GetDevices().own.GetRoute64(); }

void CAppDir::SetSeizedLine(int32_t line) {
    CHECK_ON_PUMP();
    m_nSeizedLine = line;
    m_bFirstKey = true;
}

void CAppDir::UpdateLine(int32_t line) {
    CHECK_ON_PUMP();
    if (m_pStudio != nullptr)
        m_pStudio->UpdateCallDirectorLine(Self(), line);
}

bool CAppDir::GetLineStatus(int32_t line, uint16_t* state, uint32_t* seconds, int32_t* column) {
    CHECK_ON_PUMP();
    return m_pStudio != nullptr && m_pStudio->GetLineStatus(Self(), line, state, seconds, column);
}

CRefString CAppDir::GetLineCallerId(int32_t line) {
    CHECK_ON_PUMP();
    return m_pStudio != nullptr ? m_pStudio->GetLineCallerId(line) : CRefString();
}

CPhoneNumber CAppDir::GetLineCalledNumber(int32_t line) {
    CHECK_ON_PUMP();
    return m_pStudio != nullptr ? m_pStudio->GetLineCalledNumber(line) : CPhoneNumber();
}

template <class Operation>
void CAppDir::Relay(Operation operation) const {
    const Devices devices = GetDevices();
    if (devices.own.IsValid())
        operation(devices.own);
    if (devices.second.IsValid())
        operation(devices.second);
}

void CAppDir::RingLine(const char* callerId, int32_t line) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.RingLine(callerId, line); });
}

void CAppDir::LineState(int32_t line, int32_t column, uint16_t state, uint32_t seconds) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.LineState(line, column, state, static_cast<int32_t>(seconds)); });
}

void CAppDir::DropLine(const char* callerId, int32_t line) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.DropLine(callerId, line); });
}

void CAppDir::SelectLine(const char* callerId, int32_t line, int32_t column) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.SelectLine(callerId, line, column); });
}

void CAppDir::SeizeLine(int32_t line, int32_t column) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.SeizeLine(line, column); });
}

void CAppDir::SetBusyAll(bool on) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.SetBusyAll(on); });
}

void CAppDir::RelayAnswerLine(const char* callerId, int32_t line, int32_t column) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.AnswerLine(callerId, line, column); });
}

void CAppDir::RelaySetDelayDump(bool on) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.SetDelayDump(on); });
}

void CAppDir::RelayDialKey(char key) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.DialKey(key); });
}

void CAppDir::RelaySetHandset(bool on) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.SetHandset(on); });
}

void CAppDir::RelayNotify4019() {
    CHECK_ON_PUMP();
    Relay([](const HDirDeviceBase& device) { device.Notify4019(); });
}

void CAppDir::RelaySetMode(bool on) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.SetMode(on); });
}

void CAppDir::RelaySetMute(bool on) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.SetMute(on); });
}

void CAppDir::RelaySetFlag4011(bool on) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.SetFlag4011(on); });
}

void CAppDir::RelaySetRecord(bool on) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.SetRecord(on ? 1 : 0); });
}

void CAppDir::RelaySetRingMute(bool on) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.SetRingMute(on); });
}

void CAppDir::RelaySetSpeaker(bool on) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.SetSpeaker(on); });
}

void CAppDir::RelayShowChange(const char* newShow, const char* oldShow) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.ShowChange(newShow, oldShow); });
}

void CAppDir::RelayText(int32_t textType, const char* text, int32_t line) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.Text(textType, text, line); });
}

void CAppDir::RelaySetTransfer(bool on) {
    CHECK_ON_PUMP();
    Relay([&](const HDirDeviceBase& device) { device.SetTransfer(on); });
}
