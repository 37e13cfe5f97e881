// CTestReceiver: console presses and line events from a test program.
#include "shell/startup/TestReceiver.h"

#include "NetAccess/SimLine.h"
#include "calls/PhoneLine.h"
#include "directors/CallDirDeviceTest.h"
#include "foundation/Message.h"
#include "foundation/NoCase.h"
#include "foundation/RecordTag.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"
#include "objects/interfaces/PhoneNumber.h"
#include "objects/net/InetAddr.h"
#include "platform/Socket.h"
#include "shell/startup/HubConfiguration.h"

// Traces go to the start-up module kInitializeTovra.
TRACE_MODULE_OF(trace_modules::kInitializeTovra);

namespace {

constexpr int kWaitMs = 100;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int32_t kConsoleMessage = 0;
constexpr int32_t kLineMessage = 4;

// The record ids: 1004 to 1016 are console presses, and 1017 to 1020 (kRing to kAudioReady) are
// the only ids ProcessLineMessage accepts; 1014 has no name and so does nothing in PressButton.
enum ReceiverMessage : uint32_t {
    kReconnect = 1004,
    kLineButton = 1005,
    kHoldButton = 1006,
    kDropButton = 1007,
    kNextButton = 1008,
    kSpeakerButton = 1009,
    kHandset = 1010,
    kBusyAllButton = 1011,
    kRecordButton = 1012,
    kDelayDumpButton = 1013,
    kMuteButton = 1015,
    kDialKey = 1016,
    kRing = 1017,
    kDrop = 1018,
    kConnect = 1019,
    kAudioReady = 1020,
};

int32_t Field(const CMessage& record, const char* tag) { return record.GetInt(MakeTag(tag)); }

// The desk of the name, ignoring case; null when none.
CCallDirDeviceTest* FindCallDirector(const CHubConfiguration& configuration, const char* name) {
    if (name == nullptr)
        return nullptr;
    for (const CHubConfiguration::Desk& desk : configuration.m_desks) {
        if (EqualsNoCase(desk.name.c_str(), name))
            return static_cast<CCallDirDeviceTest*>(desk.device.GetBody());
    }
    return nullptr;
}

// Any other id, the line-event ids included, is ignored. Example: kHandset with DOWN 0 calls
// Handset(true); kDialKey with KEY 0x135 sends its low byte, 0x35, the character '5'.
void PressButton(CCallDirDeviceTest& device, const CMessage& record) {
    switch (record.GetId()) {
    case kReconnect:
        device.SetConsoleHost(static_cast<uint32_t>(Field(record, "HOST")));
        device.UpdateAll();
        return;
    case kLineButton:
        device.LineButton(Field(record, "LINE"), Field(record, "COL"));
        return;
    case kHoldButton:
        device.HoldButton(Field(record, "COL"));
        return;
    case kDropButton:
        device.DropButton(Field(record, "COL"));
        return;
    case kNextButton:
        device.NextButton();
        return;
    case kSpeakerButton:
        device.SpeakerButton();
        return;
    case kHandset:
        device.Handset(Field(record, "DOWN") == 0);
        return;
    case kBusyAllButton:
        device.BusyAllButton();
        return;
    case kRecordButton:
        device.RecordButton();
        return;
    case kDelayDumpButton:
        device.DelayDumpButton(Field(record, "DOWN") != 0);
        return;
    case kMuteButton:
        device.MuteButton();
        return;
    case kDialKey:
        device.DialKeyButton(static_cast<char>(Field(record, "KEY") & 0xFF));
        return;
    default:
        return;
    }
}

// The simulated network line under the configured phone line at the position; null when the hub
// runs its boards in place of the simulated lines.
CRemoteSimLine* SimLineOf(const CHubConfiguration& configuration, size_t position) {
    if (position >= configuration.m_simLines.size())
        return nullptr;
    // An entry that is not a CRemoteSimLine also gives null, and the line state is then left
    // alone.
    return dynamic_cast<CRemoteSimLine*>(configuration.m_simLines[position].get());
}

}  // namespace

// Only a reference is kept, so the configuration must outlive the receiver and its thread.
CTestReceiver::CTestReceiver(const CHubConfiguration& configuration)
    : CAppThread(0, 0, "TestReceiver", 0), m_configuration(configuration) {}

CTestReceiver::~CTestReceiver() { Shutdown(); }

bool CTestReceiver::Open(uint16_t port) {
    TRACE_INFO("RunReceiver...\n");
    const CInetAddr loopback(kLoopback, port);
    // On failure the thread is never started, so Run never sees an unbound socket.
    if (m_socket.Create(false) != 0 || platform::BindSocket(m_socket.GetHandle(), *loopback.GetSockAddr()) != 0) {
        TRACE_ERROR("ERROR: Unable to open read socket!\n");
        return false;
    }
    Start();
    return true;
}

void CTestReceiver::Shutdown() {
    Stop(0);
    Join();
    static_cast<void>(m_socket.Close());
}

uint32_t CTestReceiver::Run() {
    uint8_t datagram[kDatagramSize];
    while (m_bRun) {
        // The 100 ms wait bounds how long Run goes between checks of m_bRun.
        if (m_socket.WaitForRead(kWaitMs) <= 0)
            continue;
        CInetAddr source;
        const int length = m_socket.ReceiveFrom(&source, datagram, static_cast<int>(sizeof datagram));
        if (length <= 0)
            continue;
        CMessage record;
        // Datagrams that do not parse, or that name another host in DEST, are dropped without a
        // trace.
        if (record.Parse(datagram, static_cast<size_t>(length)) == 0)
            continue;
        if (static_cast<uint32_t>(Field(record, "DEST")) != GetHostId())
            continue;
        // Only ProcessLineMessage returns false, for a bad PLID or id; the loop then ends and the
        // receiver stops for good.
        if (!ProcessLMMessage(record))
            break;
    }
    return 0;
}

bool CTestReceiver::ProcessLMMessage(const CMessage& record) {
    switch (Field(record, "TYPE")) {
    case kConsoleMessage:
        return ProcessConsoleMessage(record);
    case kLineMessage:
        return ProcessLineMessage(record);
    default:
        // An unknown TYPE is ignored and the receiver keeps running.
        return true;
    }
}

bool CTestReceiver::ProcessConsoleMessage(const CMessage& record) {
    // A missing DIR field or an unknown desk is ignored.
    if (CCallDirDeviceTest* device = FindCallDirector(m_configuration, record.GetString(MakeTag("DIR"))))
        PressButton(*device, record);
    return true;
}

bool CTestReceiver::ProcessLineMessage(const CMessage& record) {
    const int32_t id = Field(record, "PLID");
    // PLID is an index into the configured lines, so with three lines only 0 to 2 pass.
    if (id < 0 || static_cast<size_t>(id) >= m_configuration.m_configuredLines.size()) {
        TRACE_ERROR("ERROR: ProcessLMMessage:: Invalid phone line id (%d)!\n", id);
        return false;
    }
    CPhoneLine* line = PhoneLineOf(m_configuration.m_configuredLines[static_cast<size_t>(id)]);
    const uint32_t message = record.GetId();
    if (message < kRing || message > kAudioReady) {
        TRACE_ERROR("ERROR: Unknown phone line message id!\n");
        return false;
    }
    CRemoteSimLine* netLine = SimLineOf(m_configuration, static_cast<size_t>(id));
    // A ring marks a simulated line as ringing and sets the caller number (empty when CNUM is
    // absent) before the event is posted.
    if (message == kRing) {
        if (netLine != nullptr)
            netLine->SetLineState(net_line_state::kInRinging);
        const char* number = record.GetString(MakeTag("CNUM"));
        line->SetPhoneNumber(CPhoneNumber(number != nullptr ? number : ""));
    }
    // kConnect and kAudioReady change no line state; every accepted id is posted as the phone line
    // event with the same number.
    if (message == kDrop && netLine != nullptr)
        netLine->SetLineState(net_line_state::kIdle);
    line->PostPhLineEvent(static_cast<int32_t>(message));
    return true;
}
