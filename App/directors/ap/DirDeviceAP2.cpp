// CDirDeviceAP2: the console session's device, its call queue and its thread.
#include "directors/ap/DirDeviceAP2.h"

#include "directors/ap/APClientNotify.h"
#include "foundation/Trace.h"

#include <utility>

TRACE_MODULE_OF(trace_modules::kDirDeviceAp2);

namespace {

constexpr uint32_t kStackSize = 5000;
constexpr const char* kDeviceName = "AP2";

const char* TextOf(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

CDirDeviceAP2::CDirDeviceAP2() : CDirDevice(kDeviceName), CAppThread(kStackSize, 0, "CDirDeviceAP2", 0) {}

CDirDeviceAP2::~CDirDeviceAP2() { Shutdown(); }

void CDirDeviceAP2::OnFinalRelease() { Shutdown(); }

void CDirDeviceAP2::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_bStopping = true;
    }
    m_queueReady.notify_all();
    CAppThread::Stop(0);
    CAppThread::Join();
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.clear();
}

void CDirDeviceAP2::Start(CAPClientNotify* listener, int32_t cookie) {
    {
        std::lock_guard<std::mutex> execute(m_executeLock);
        std::lock_guard<std::mutex> lock(m_listenerLock);
        m_pListener = listener;
        m_nCookie = cookie;
        // What a silenced device still holds would reach no one.
        if (listener == nullptr) {
            std::lock_guard<std::mutex> queue(m_queueLock);
            m_queue.clear();
        }
    }
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        start = !m_bStarted && !m_bStopping;
        m_bStarted = true;
    }
    if (start)
        CAppThread::Start();
}

size_t CDirDeviceAP2::GetQueuedCount() const {
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_queue.size();
}

uint32_t CDirDeviceAP2::Run() {
    while (m_bRun) {
        std::optional<Call> call = Take();
        if (!call)
            break;
        if (m_bRun)
            Execute(*call);
    }
    TRACE_INFO("CMessagePump::Driver: m_bRun is false! Exiting Thread!\n");
    return 0;
}

void CDirDeviceAP2::Put(Call call) {
    std::lock_guard<std::mutex> listener(m_listenerLock);
    if (m_pListener == nullptr)
        return;
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (m_bStopping)
            return;
        if (m_queue.size() >= kReplaceStatesFrom && IsState(call.function))
            std::erase_if(m_queue, [&call](const Call& older) { return Replaces(call, older); });
        overflow = m_queue.size() >= kMaxQueuedCalls;
        if (!overflow)
            m_queue.push_back(std::move(call));
    }
    if (!overflow) {
        m_queueReady.notify_one();
        return;
    }
    TRACE_ERROR("CDirDeviceAP2: queue full, console cut off\n");
    m_pListener->NotifyFailed();
}

bool CDirDeviceAP2::IsState(Function function) {
    switch (function) {
    case Function::Mode:
    case Function::Speaker:
    case Function::Record:
    case Function::BusyAll:
    case Function::Transfer:
    case Function::Mute:
    case Function::RingMute:
    case Function::DelayDump:
    case Function::Handset:
    case Function::Flag4011:
    case Function::LineState:
        return true;
    case Function::ShowChange:
    case Function::SeizeLine:
    case Function::RingLine:
    case Function::DropLine:
    case Function::AnswerLine:
    case Function::SelectLine:
    case Function::DialKey:
    case Function::Notify4019:
    case Function::Text:
        return false;
    }
    return false;
}

bool CDirDeviceAP2::Replaces(const Call& newer, const Call& older) {
    if (newer.function != older.function)
        return false;
    if (newer.function != Function::LineState)
        return true;
    return newer.args[0] == older.args[0] && newer.args[1] == older.args[1];
}

std::optional<CDirDeviceAP2::Call> CDirDeviceAP2::Take() {
    std::unique_lock<std::mutex> lock(m_queueLock);
    m_queueReady.wait(lock, [this] { return m_bStopping || !m_queue.empty(); });
    if (m_bStopping)
        return std::nullopt;
    Call call = std::move(m_queue.front());
    m_queue.pop_front();
    return call;
}

void CDirDeviceAP2::Execute(const Call& call) {
    std::lock_guard<std::mutex> execute(m_executeLock);
    CAPClientNotify* listener = nullptr;
    int32_t cookie = 0;
    {
        std::lock_guard<std::mutex> lock(m_listenerLock);
        listener = m_pListener;
        cookie = m_nCookie;
    }
    if (listener == nullptr)
        return;
    if (!Deliver(*listener, cookie, call))
        listener->NotifyFailed();
}

bool CDirDeviceAP2::Deliver(CAPClientNotify& listener, int32_t cookie, const Call& call) {
    const int32_t* a = call.args;
    switch (call.function) {
    case Function::Mode:
        return listener.SendMode(cookie, a[0] != 0);
    case Function::ShowChange:
        return listener.SendShowChange(cookie, TextOf(call.text1), TextOf(call.text2));
    case Function::Speaker:
        return listener.SendSpeaker(cookie, a[0] != 0);
    case Function::Record:
        return listener.SendRecord(cookie, a[0]);
    case Function::BusyAll:
        return listener.SendBusyAll(cookie, a[0] != 0);
    case Function::Transfer:
        return listener.SendTransfer(cookie, a[0] != 0);
    case Function::Mute:
        return listener.SendMute(cookie, a[0] != 0);
    case Function::RingMute:
        return listener.SendRingMute(cookie, a[0] != 0);
    case Function::DelayDump:
        return listener.SendDelayDump(cookie, a[0] != 0);
    case Function::Handset:
        return listener.SendHandset(cookie, a[0] != 0);
    case Function::LineState:
        return listener.SendLineState(cookie, a[0], a[1], a[2], a[3]);
    case Function::SeizeLine:
        return listener.SendSeizeLine(cookie, a[0], a[1]);
    case Function::RingLine:
        return listener.SendRingLine(cookie, TextOf(call.text1), a[0]);
    case Function::DropLine:
        return listener.SendDropLine(cookie, TextOf(call.text1), a[0]);
    case Function::AnswerLine:
        return listener.SendAnswerLine(cookie, TextOf(call.text1), a[0], a[1]);
    case Function::SelectLine:
        return listener.SendSelectLine(cookie, TextOf(call.text1), a[0], a[1]);
    case Function::DialKey:
        return listener.SendDialKey(cookie, static_cast<char>(a[0]));
    case Function::Text:
        return listener.SendText(cookie, a[0], TextOf(call.text1), a[1]);
    case Function::Flag4011:
    case Function::Notify4019:
        // Indicators a console does not show.
        return true;
    }
    TRACE_ERROR("ERROR: Unknown function code!\n");
    return true;
}

CDirDeviceAP2::Call CDirDeviceAP2::MakeFlag(Function function, int32_t value) {
    Call call;
    call.function = function;
    call.args[0] = value;
    return call;
}

std::optional<std::string> CDirDeviceAP2::CopyText(const char* text) {
    if (text == nullptr)
        return std::nullopt;
    return std::string(text);
}

void CDirDeviceAP2::SetMode(bool on) { Put(MakeFlag(Function::Mode, on)); }
void CDirDeviceAP2::SetSpeaker(bool on) { Put(MakeFlag(Function::Speaker, on)); }
void CDirDeviceAP2::SetRecord(int32_t value) { Put(MakeFlag(Function::Record, value)); }
void CDirDeviceAP2::SetBusyAll(bool on) { Put(MakeFlag(Function::BusyAll, on)); }
void CDirDeviceAP2::SetTransfer(bool on) { Put(MakeFlag(Function::Transfer, on)); }
void CDirDeviceAP2::SetMute(bool on) { Put(MakeFlag(Function::Mute, on)); }
void CDirDeviceAP2::SetRingMute(bool on) { Put(MakeFlag(Function::RingMute, on)); }
void CDirDeviceAP2::SetDelayDump(bool on) { Put(MakeFlag(Function::DelayDump, on)); }
void CDirDeviceAP2::SetHandset(bool on) { Put(MakeFlag(Function::Handset, on)); }
void CDirDeviceAP2::SetFlag4011(bool on) { Put(MakeFlag(Function::Flag4011, on)); }

void CDirDeviceAP2::LineState(int32_t line, int32_t column, int32_t state, int32_t time) {
    Call call;
    call.function = Function::LineState;
    call.args[0] = line;
    call.args[1] = column;
    call.args[2] = state;
    call.args[3] = time;
    Put(std::move(call));
}

void CDirDeviceAP2::SeizeLine(int32_t line, int32_t column) {
    Call call;
    call.function = Function::SeizeLine;
    call.args[0] = line;
    call.args[1] = column;
    Put(std::move(call));
}

void CDirDeviceAP2::RingLine(const char* callerId, int32_t line) {
    Call call = MakeFlag(Function::RingLine, line);
    call.text1 = CopyText(callerId);
    Put(std::move(call));
}

void CDirDeviceAP2::DropLine(const char* callerId, int32_t line) {
    Call call = MakeFlag(Function::DropLine, line);
    call.text1 = CopyText(callerId);
    Put(std::move(call));
}

void CDirDeviceAP2::AnswerLine(const char* callerId, int32_t line, int32_t column) {
    Call call = MakeFlag(Function::AnswerLine, line);
    call.args[1] = column;
    call.text1 = CopyText(callerId);
    Put(std::move(call));
}

void CDirDeviceAP2::SelectLine(const char* callerId, int32_t line, int32_t column) {
    Call call = MakeFlag(Function::SelectLine, line);
    call.args[1] = column;
    call.text1 = CopyText(callerId);
    Put(std::move(call));
}

void CDirDeviceAP2::DialKey(char key) { Put(MakeFlag(Function::DialKey, static_cast<signed char>(key))); }

void CDirDeviceAP2::Notify4019() { Put(MakeFlag(Function::Notify4019, 0)); }

void CDirDeviceAP2::ShowChange(const char* newShow, const char* oldShow) {
    Call call;
    call.function = Function::ShowChange;
    call.text1 = CopyText(newShow);
    call.text2 = CopyText(oldShow);
    Put(std::move(call));
}

void CDirDeviceAP2::Text(int32_t textType, const char* text, int32_t line) {
    Call call = MakeFlag(Function::Text, textType);
    call.args[1] = line;
    call.text1 = CopyText(text);
    Put(std::move(call));
}
