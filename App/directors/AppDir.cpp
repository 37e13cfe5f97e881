// CAppDir: creation, the director interface that posts to the pump, the device handles and the
// relays to the devices.
#include "directors/AppDir.h"

#include "calls/Application.h"
#include "calls/PumpThread.h"
#include "calls/Studio.h"
#include "foundation/Trace.h"

// The traces of this file are filed under the AppDir module.
TRACE_MODULE_OF(trace_modules::kAppDir);

// The application is looked up once, here, and may be null; every post checks for that. The device
// given becomes the own device, and the second slot starts empty.
CAppDir::CAppDir(CStudio* studio, HDirDeviceBase device, const char* name, bool talent, bool wideStudio)
    : m_name(name),
      m_pApplication(GetApplication()),
      m_pStudio(studio),
      m_ownDevice(std::move(device)),
      m_bTalent(talent),
      m_bWideStudio(wideStudio) {}

CAppDir::~CAppDir() = default;

// With no application nothing happens and no reference is taken. Otherwise the reference is taken
// before the post, so it is already held when the work is handed over.
template <class Post>
void CAppDir::PostToPump(Post post) {
    if (m_pApplication == nullptr)
        return;
    AddRef();
    post(*m_pApplication);
}

// exchange sets the flag and returns its old value, so only the first call posts a Reconnect; two
// calls in a row post one Reconnect until the flag is cleared. A null application is tested first,
// so in that case the flag is never set.
void CAppDir::UpdateAll() {
    if (m_pApplication == nullptr || m_bRefreshWaiting.exchange(true))
        return;
    PostToPump([this](CApplication& application) { application.Reconnect(this); });
}

// Each button passes this director and its arguments to the application's handler of the same
// kind, through PostToPump.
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
    // The text is wrapped in a CRefString before it is handed to the application.
    PostToPump([&](CApplication& application) { application.PostText(this, textType, line, CRefString(text)); });
}

// Either slot that holds the device is released, both if both do. The detach message is posted
// only once neither slot is valid, and only after the lock is left.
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

// A valid device is refused while the second slot is taken, whereas an empty handle is always
// accepted and empties that slot. The own device is never changed here.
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

// Both handles are copied under the lock, so callers use them without holding it.
CAppDir::Devices CAppDir::GetDevices() const {
    CCritSectLock lock(&m_lock);
    return Devices{m_ownDevice, m_secondDevice};
}

Route64* CAppDir::GetRoute64() const { return GetDevices().own.GetRoute64(); }

// Every seize sets m_bFirstKey again, along with the seized line.
void CAppDir::SetSeizedLine(int32_t line) {
    CHECK_ON_PUMP();
    m_nSeizedLine = line;
    m_bFirstKey = true;
}

// Without a studio the update does nothing; otherwise the studio gets this director's own handle.
void CAppDir::UpdateLine(int32_t line) {
    CHECK_ON_PUMP();
    if (m_pStudio != nullptr)
        m_pStudio->UpdateCallDirectorLine(Self(), line);
}

// Without a studio the status is false and the out pointers are left untouched.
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

// Notify runs on copies taken from GetDevices, so m_lock is not held while the devices are
// notified. The own device is told first, then the second, and each only if valid.
void CAppDir::Relay(const DeviceNotification& notification) const {
    CHECK_ON_PUMP();
    const Devices devices = GetDevices();
    if (devices.own.IsValid())
        devices.own.Notify(notification);
    if (devices.second.IsValid())
        devices.second.Notify(notification);
}

// Each notification below is built by the DeviceNotification factory for its kind and relayed to
// both devices.
void CAppDir::RingLine(const char* callerId, int32_t line) {
    Relay(DeviceNotification::Caller(DeviceNotificationKind::RingLine, callerId, line));
}

void CAppDir::AnswerLine(const char* callerId, int32_t line, int32_t column) {
    Relay(DeviceNotification::Caller(DeviceNotificationKind::AnswerLine, callerId, line, column));
}

void CAppDir::LineState(int32_t line, int32_t column, uint16_t state, uint32_t seconds) {
    Relay(DeviceNotification::LineState(line, column, state, static_cast<int32_t>(seconds)));
}

void CAppDir::DropLine(const char* callerId, int32_t line) {
    Relay(DeviceNotification::Caller(DeviceNotificationKind::DropLine, callerId, line));
}

void CAppDir::SelectLine(const char* callerId, int32_t line, int32_t column) {
    Relay(DeviceNotification::Caller(DeviceNotificationKind::SelectLine, callerId, line, column));
}

void CAppDir::SeizeLine(int32_t line, int32_t column) { Relay(DeviceNotification::SeizeLine(line, column)); }

void CAppDir::SetBusyAll(bool on) { Relay(DeviceNotification::Indicator(DeviceNotificationKind::BusyAll, on)); }

void CAppDir::DelayDump(bool on) { Relay(DeviceNotification::Indicator(DeviceNotificationKind::DelayDump, on)); }

// The factory takes the text before the line, the reverse of this method's own argument order.
void CAppDir::PostText(int32_t textType, int32_t line, const char* text) {
    Relay(DeviceNotification::Text(textType, text, line));
}
