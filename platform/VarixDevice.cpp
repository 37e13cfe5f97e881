// The simulated Varix devices: opening by name, the controls, the crosspoint table and the
// HDLC read and write path.
#include "platform/VarixDevice.h"

#include "platform/Paths.h"
#include "platform/VarixCable.h"
#include "platform/VarixSettings.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

namespace platform {

namespace {

// Undelivered frames and link events a unit keeps while nobody reads.
constexpr size_t kMaxQueuedInputs = 256;

// Each Open, OpenPseudo and Reopen takes the next id, so two handles on one unit never share an
// id, and a unit's read calls act only on the reader whose id matches the calling handle.
std::atomic<uint64_t> g_nextReaderId{1};

// Copies two bytes in the machine's byte order; memcpy lets `bytes` sit at any alignment inside
// the caller's control buffer.
uint16_t ReadU16(const uint8_t* bytes) {
    uint16_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The units of every data root seen, by root and device number.
class UnitTable {
public:
    // A function-local static, made on first use; C++ makes that first construction happen once
    // even when several threads race to it.
    static UnitTable& Instance() {
        static UnitTable table;
        return table;
    }

    // The unit, made from the settings when the settings list it; `error` says why not.
    std::shared_ptr<VarixUnit> Find(uint32_t number, uint32_t& error) {
        std::lock_guard lock(m_mutex);
        // The root is read on every call under the lock, so after the data root changes the same
        // device number maps to a new key and a fresh unit. Units of earlier roots stay in the
        // map.
        std::string root = DataRoot();
        auto key = std::make_pair(root, number);
        auto found = m_units.find(key);
        if (found != m_units.end()) {
            error = kVarixErrorNone;
            return found->second;
        }
        // Settings are read only when no unit exists yet for this root and number. A unit once
        // made keeps the PCM base and cable it was made with, even if the file changes later.
        VarixSettings settings = LoadVarixSettings();
        // With "devices 8" the numbers 0 to 7 exist and 8 answers kVarixErrorNoDevice.
        if (number >= settings.deviceCount) {
            error = kVarixErrorNoDevice;
            return nullptr;
        }
        // A refused device is not stored, so each later open reads the settings again and can
        // succeed once the "fail" line is gone.
        if (settings.FailsToOpen(number)) {
            error = kVarixErrorAccessDenied;
            return nullptr;
        }
        // The constructor writes the table file at once, so a newly made unit leaves an empty file
        // behind.
        auto unit = std::make_shared<VarixUnit>(number, settings.PcmBaseOf(number), VarixCrosspointsPath(number));
        auto cable = settings.cables.find(number);
        if (cable != settings.cables.end())
            unit->SetCable(cable->second);
        m_units.emplace(key, unit);
        error = kVarixErrorNone;
        return unit;
    }

private:
    std::mutex m_mutex;
    std::map<std::pair<std::string, uint32_t>, std::shared_ptr<VarixUnit>> m_units;  // guarded by m_mutex
};

}  // namespace

// Worked example: "\\.\Varix1_2" leaves "1_2" after the prefix, so underscore is 1 and the size is
// 3, which equals 1 + 2; card is 1 and the unit is '2', giving 1 * 4 + 2 = 6. The largest name,
// "63_3", gives 255.
std::optional<uint32_t> ParseVarixDeviceName(std::string_view name) {
    constexpr std::string_view kPrefix = "\\\\.\\Varix";
    if (name.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    name.remove_prefix(kPrefix.size());
    size_t underscore = name.find('_');
    // The checks allow a card of one or two digits and exactly one character after the underscore.
    // "123_0", "_0" and "1_23" all fail here.
    if (underscore == std::string_view::npos || underscore == 0 || underscore > 2 || name.size() != underscore + 2)
        return std::nullopt;
    // A two-digit card may not start with zero, so "01_0" is refused while "0_0" is accepted.
    if (underscore == 2 && name[0] == '0')
        return std::nullopt;
    uint32_t card = 0;
    // from_chars takes no sign or space, and `end` must reach the underscore, so every character
    // of the card must be a digit.
    auto [end, error] = std::from_chars(name.data(), name.data() + underscore, card);
    if (error != std::errc() || end != name.data() + underscore || card > 63)
        return std::nullopt;
    char unit = name[underscore + 1];
    if (unit < '0' || unit > '3')
        return std::nullopt;
    return card * 4 + static_cast<uint32_t>(unit - '0');
}

std::string FormatVarixCrosspoints(const std::vector<VarixCrosspoint>& crosspoints) {
    std::string text;
    for (const VarixCrosspoint& point : crosspoints) {
        char line[32];
        // The codes are 12-bit, so %03x prints exactly three hex digits; for example {0x105, 0x20,
        // 1} becomes "105 020 1".
        std::snprintf(line, sizeof line, "%03x %03x %u\n", point.first, point.second, point.direction);
        text += line;
    }
    return text;
}

std::string VarixCrosspointsPath(uint32_t number) {
    return DataRoot() + "/varix" + std::to_string(number) + ".crosspoints";
}

std::shared_ptr<VarixUnit> FindVarixUnit(uint32_t number) {
    uint32_t error = 0;
    // The reason for a failure is discarded; callers only see null.
    return UnitTable::Instance().Find(number, error);
}

// One received frame (size 1 to 64) or link event (size 0, event -2 or -3).
struct VarixUnit::Input {
    // An empty frame marks a link event, which is why DeliverFrame refuses size 0.
    std::vector<uint8_t> frame;
    int32_t linkEvent = 0;
};

// The one armed read of a unit.
struct VarixUnit::Reader {
    // The id of the handle that armed the read. The buffer belongs to the caller, and `count` is
    // valid only once `complete` is set.
    uint64_t id = 0;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    Event* done = nullptr;
    bool complete = false;
    int32_t count = 0;
};

VarixHandle::~VarixHandle() { Close(); }

VarixHandle::VarixHandle(VarixHandle&& other) noexcept
    : m_unit(std::move(other.m_unit)), m_access(other.m_access), m_readerId(other.m_readerId) {
    // Moving a shared_ptr leaves the source null, so the moved-from handle's Close returns at once
    // and does not lower the unit's open count a second time.
    other.m_readerId = 0;
}

VarixHandle& VarixHandle::operator=(VarixHandle&& other) noexcept {
    if (this != &other) {
        // Releases this handle's own unit, read and open count before it takes over the other's.
        Close();
        m_unit = std::move(other.m_unit);
        m_access = other.m_access;
        m_readerId = other.m_readerId;
        other.m_readerId = 0;
    }
    return *this;
}

uint32_t VarixHandle::Open(std::string_view name, VarixAccess access) {
    // A handle that is already open lets go of its old unit first, which can stop that unit's
    // cable.
    Close();
    std::optional<uint32_t> number = ParseVarixDeviceName(name);
    if (!number)
        return kVarixErrorNoDevice;
    uint32_t error = 0;
    m_unit = UnitTable::Instance().Find(*number, error);
    // Access and id are set even when Find failed. In that case m_unit is null, so IsOpen is false
    // and every operation answers kVarixErrorInvalidHandle.
    m_access = access;
    m_readerId = g_nextReaderId.fetch_add(1);
    if (m_unit != nullptr)
        m_unit->HandleOpened();
    return error;
}

void VarixHandle::OpenPseudo() {
    Close();
    // The number kVarixMaxDevices is beyond any deviceCount the settings accept, so the table
    // never makes this unit. Without a table file nothing is written to disk, and each call makes
    // a unit of its own.
    m_unit = std::make_shared<VarixUnit>(kVarixMaxDevices, kVarixDefaultPcmBase);
    m_access = VarixAccess::kOverlappedReadWrite;
    m_readerId = g_nextReaderId.fetch_add(1);
    m_unit->HandleOpened();
}

VarixHandle VarixHandle::Reopen(VarixAccess access) const {
    VarixHandle other;
    other.m_unit = m_unit;
    other.m_access = access;
    // The new handle counts as one more open on the shared unit; Reopen from a closed handle
    // yields a closed handle.
    other.m_readerId = g_nextReaderId.fetch_add(1);
    if (m_unit != nullptr)
        m_unit->HandleOpened();
    return other;
}

void VarixHandle::Close() {
    if (m_unit == nullptr)
        return;
    // The read is cancelled before the count drops. This keeps the unit from completing into a
    // buffer whose owner is closing.
    m_unit->CancelRead(m_readerId);
    m_unit->HandleClosed();
    m_unit.reset();
}

uint32_t VarixHandle::Control(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                              uint32_t& returned) {
    returned = 0;
    if (m_unit == nullptr)
        return kVarixErrorInvalidHandle;
    // A write-only handle may write but may not use controls or reads.
    if (m_access != VarixAccess::kOverlappedReadWrite)
        return kVarixErrorAccessDenied;
    return m_unit->Control(code, input, inputSize, output, outputSize, returned);
}

uint32_t VarixHandle::Write(const void* frame, uint32_t size, uint32_t& written) {
    written = 0;
    if (m_unit == nullptr)
        return kVarixErrorInvalidHandle;
    return m_unit->Write(frame, size, written);
}

uint32_t VarixHandle::StartRead(uint8_t* buffer, uint32_t size, Event* done) {
    if (m_unit == nullptr)
        return kVarixErrorInvalidHandle;
    if (m_access != VarixAccess::kOverlappedReadWrite)
        return kVarixErrorAccessDenied;
    // A buffer of at least kVarixMaxFrame bytes holds any queued frame, because DeliverFrame
    // refuses frames longer than that; CompleteReadLocked copies without checking the size again.
    if (buffer == nullptr || size < kVarixMaxFrame || done == nullptr)
        return kVarixErrorInvalidParameter;
    return m_unit->StartRead(m_readerId, buffer, size, done);
}

bool VarixHandle::GetReadResult(int32_t& count) {
    return m_unit != nullptr && m_unit->GetReadResult(m_readerId, count);
}

void VarixHandle::CancelRead() {
    if (m_unit != nullptr)
        m_unit->CancelRead(m_readerId);
}

VarixUnit::VarixUnit(uint32_t number, uint32_t pcmBase, std::string tableFile)
    : m_number(number), m_pcmBase(pcmBase), m_tableFile(std::move(tableFile)) {
    // Called without the lock, since no other thread can reach the unit yet.
    SaveTableLocked();
}

VarixUnit::~VarixUnit() {
    // Resetting the cable stops its thread, which delivers into this unit, before the unit's other
    // members are destroyed.
    std::lock_guard lock(m_cableMutex);
    m_cable.reset();
}

void VarixUnit::SetCable(const VarixCableSettings& cable) {
    std::lock_guard lock(m_cableMutex);
    // Only records the settings. The cable starts at the next open that brings the count from zero
    // to one.
    m_cableSettings = cable;
}

bool VarixUnit::IsCableRunning() const {
    std::lock_guard lock(m_cableMutex);
    return m_cable != nullptr;
}

void VarixUnit::HandleOpened() {
    std::lock_guard lock(m_cableMutex);
    // Only the first open of a unit that has cable settings makes a cable. If Start fails, the
    // cable is dropped and IsCableRunning stays false until every handle has closed and one opens
    // again.
    if (m_nOpenHandles++ != 0 || !m_cableSettings)
        return;
    auto cable = std::make_unique<VarixCable>(*this, *m_cableSettings);
    if (cable->Start())
        m_cable = std::move(cable);
}

void VarixUnit::HandleClosed() {
    std::lock_guard lock(m_cableMutex);
    // The zero check keeps an extra close from wrapping the count around.
    if (m_nOpenHandles == 0 || --m_nOpenHandles != 0)
        return;
    // Stopping the cable joins its thread while m_cableMutex is held; the lock order is
    // m_cableMutex, then m_mutex.
    m_cable.reset();
    // A device that is closed has no link: what the cable left undelivered goes too.
    std::lock_guard inputLock(m_mutex);
    m_inputs.clear();
}

std::vector<VarixCrosspoint> VarixUnit::Crosspoints() const {
    std::lock_guard lock(m_mutex);
    return m_crosspoints;
}

std::optional<VarixCrosspoint> VarixUnit::FindCrosspoint(uint16_t pcm) const {
    std::lock_guard lock(m_mutex);
    // Searches in creation order, so a code held by several crosspoints yields the oldest.
    for (const VarixCrosspoint& point : m_crosspoints) {
        if (point.first == pcm || point.second == pcm)
            return point;
    }
    return std::nullopt;
}

bool VarixUnit::IsJoined(uint16_t a, uint16_t b) const {
    std::lock_guard lock(m_mutex);
    return IsJoinedLocked(a, b);
}

bool VarixUnit::IsJoinedLocked(uint16_t a, uint16_t b) const {
    return std::any_of(m_crosspoints.begin(), m_crosspoints.end(), [a, b](const VarixCrosspoint& point) {
        // Matches either order, so (5, 7) and (7, 5) count as the same pair.
        return (point.first == a && point.second == b) || (point.first == b && point.second == a);
    });
}

std::vector<VarixRegisterWrite> VarixUnit::RegisterWrites() const {
    std::lock_guard lock(m_mutex);
    return m_registerWrites;
}

std::vector<std::vector<uint8_t>> VarixUnit::WrittenFrames() const {
    std::lock_guard lock(m_mutex);
    return m_writtenFrames;
}

void VarixUnit::FailControl(uint32_t code, uint32_t error) {
    std::lock_guard lock(m_mutex);
    // There is at most one entry per code, and error 0 only removes it.
    std::erase_if(m_failingControls, [code](const auto& entry) { return entry.first == code; });
    if (error != 0)
        m_failingControls.emplace_back(code, error);
}

void VarixUnit::FailWrites(uint32_t error, uint32_t shortBy) {
    std::lock_guard lock(m_mutex);
    // A nonzero error refuses writes before anything is recorded; shortBy only lowers the count
    // reported as written.
    m_writeError = error;
    m_writeShortBy = shortBy;
}

bool VarixUnit::DeliverFrame(const uint8_t* frame, uint32_t size) {
    // Checked before the lock, so bad input never touches the queue.
    if (frame == nullptr || size == 0 || size > kVarixMaxFrame)
        return false;
    Input input;
    input.frame.assign(frame, frame + size);
    return Deliver(std::move(input));
}

bool VarixUnit::DeliverLinkEvent(int32_t event) {
    // Only -2 and -3 are accepted, so a completed read never reports 0 or any other negative
    // count.
    if (event != kVarixReadLinkUp && event != kVarixReadLinkDown)
        return false;
    Input input;
    input.linkEvent = event;
    return Deliver(std::move(input));
}

void VarixUnit::SetFrameSink(FrameSink sink, void* context) {
    std::lock_guard lock(m_mutex);
    m_frameSink = sink;
    m_frameSinkContext = context;
}

uint32_t VarixUnit::Control(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                            uint32_t& returned) {
    std::lock_guard lock(m_mutex);
    // Checked before the code and the lengths, so an injected failure wins over
    // kVarixErrorBadLength and also over kVarixErrorNotSupported.
    for (const auto& [failing, error] : m_failingControls) {
        if (failing == code)
            return error;
    }
    const auto* bytes = static_cast<const uint8_t*>(input);
    switch (code) {
    case kIoctlVarixWriteReg:
        if (bytes == nullptr || inputSize != 4)
            return kVarixErrorBadLength;
        // The input is the register in its first two bytes and the value in its last two.
        m_registerWrites.push_back({ReadU16(bytes), ReadU16(bytes + 2)});
        return kVarixErrorNone;
    case kIoctlVarixSetConnectDuplex:
        if (bytes == nullptr || inputSize != 6)
            return kVarixErrorBadLength;
        // Each code is cut to 12 bits (0x1105 becomes 0x105); the direction is kept whole. The
        // file is rewritten even when the pair was already joined.
        ConnectLocked(ReadU16(bytes) & 0xfff, ReadU16(bytes + 2) & 0xfff, ReadU16(bytes + 4));
        SaveTableLocked();
        return kVarixErrorNone;
    case kIoctlVarixDisconnect:
        if (bytes == nullptr || inputSize != 2)
            return kVarixErrorBadLength;
        // Opening a device clears every timeslot; only a disconnect that took a crosspoint
        // away rewrites the file.
        if (DisconnectLocked(ReadU16(bytes) & 0xfff))
            SaveTableLocked();
        return kVarixErrorNone;
    case kIoctlVarixReadPcmBase:
        // The input is ignored; the output needs room for the whole 32-bit base.
        if (output == nullptr || outputSize < sizeof m_pcmBase)
            return kVarixErrorBadLength;
        std::memcpy(output, &m_pcmBase, sizeof m_pcmBase);
        returned = sizeof m_pcmBase;
        return kVarixErrorNone;
    default:
        return kVarixErrorNotSupported;
    }
}

// A timeslot may be joined to several others at once (one source feeds every timeslot that
// listens to it, as the ringing sound feeds every ringing line): a connect adds its crosspoint
// unless the two codes are joined already, and only a disconnect takes crosspoints away.
void VarixUnit::ConnectLocked(uint16_t first, uint16_t second, uint16_t direction) {
    // A pair that is already joined keeps its first direction: connect(5, 7, 1) followed by
    // connect(7, 5, 0) leaves the single crosspoint {5, 7, 1}.
    if (!IsJoinedLocked(first, second))
        m_crosspoints.push_back({first, second, direction});
}

// Disconnecting either code of a duplex crosspoint takes the whole crosspoint away.
bool VarixUnit::DisconnectLocked(uint16_t pcm) {
    // Removes every crosspoint that holds the code. With {5, 7} and {5, 9}, disconnecting 5
    // removes both, while disconnecting 7 removes only {5, 7}. std::erase_if returns how many were
    // removed.
    return std::erase_if(m_crosspoints, [pcm](const VarixCrosspoint& point) {
               return point.first == pcm || point.second == pcm;
           }) != 0;
}

// The table is written whole under a temporary name and renamed over the file, so a reader
// never sees half of it. A table that cannot be written leaves the file as it was: the file is
// for watching the device, the table itself is in memory.
void VarixUnit::SaveTableLocked() const {
    // An empty path belongs to a unit made by OpenPseudo.
    if (m_tableFile.empty())
        return;
    const std::string temporary = m_tableFile + ".new";
    {
        // The inner scope closes the stream before the rename. If the flush fails, the rename is
        // skipped and the previous file stays in place.
        std::ofstream file(temporary, std::ios::trunc);
        file << FormatVarixCrosspoints(m_crosspoints);
        if (!file.flush())
            return;
    }
    static_cast<void>(std::rename(temporary.c_str(), m_tableFile.c_str()));
}

uint32_t VarixUnit::Write(const void* frame, uint32_t size, uint32_t& written) {
    FrameSink sink = nullptr;
    void* context = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // Invalid arguments are rejected before an injected write error is considered.
        if (frame == nullptr || size == 0 || size > kVarixMaxFrame)
            return kVarixErrorInvalidParameter;
        if (m_writeError != 0)
            return m_writeError;
        const auto* bytes = static_cast<const uint8_t*>(frame);
        // A frame is recorded only when the write is not failing.
        m_writtenFrames.emplace_back(bytes, bytes + size);
        // The subtraction is clamped: size 10 with shortBy 3 reports 7, and shortBy 20 reports 0.
        // The call still returns kVarixErrorNone.
        written = size - std::min(size, m_writeShortBy);
        sink = m_frameSink;
        context = m_frameSinkContext;
    }
    // The sink is called after the lock is released, so a sink that calls back into this unit does
    // not block on m_mutex.
    if (sink != nullptr)
        sink(context, static_cast<const uint8_t*>(frame), size);
    return kVarixErrorNone;
}

uint32_t VarixUnit::StartRead(uint64_t readerId, uint8_t* buffer, uint32_t size, Event* done) {
    std::lock_guard lock(m_mutex);
    // A unit has a single reader slot. Only a pending read of the same handle is busy; arming
    // through another handle, or again after completion, replaces the reader, and the replaced
    // event is not set.
    if (m_reader != nullptr && m_reader->id == readerId && !m_reader->complete)
        return kVarixErrorBusy;
    m_reader = std::make_unique<Reader>();
    m_reader->id = readerId;
    m_reader->buffer = buffer;
    m_reader->size = size;
    m_reader->done = done;
    // If input is already queued, the read completes and `done` is set before StartRead returns.
    CompleteReadLocked();
    return kVarixErrorNone;
}

bool VarixUnit::GetReadResult(uint64_t readerId, int32_t& count) {
    std::lock_guard lock(m_mutex);
    // A completed result stays readable, and repeated calls return it again, until this handle
    // arms a new read or cancels.
    if (m_reader == nullptr || m_reader->id != readerId || !m_reader->complete)
        return false;
    count = m_reader->count;
    return true;
}

void VarixUnit::CancelRead(uint64_t readerId) {
    std::lock_guard lock(m_mutex);
    // A completed result that was never collected is also discarded, together with the input it
    // consumed.
    if (m_reader != nullptr && m_reader->id == readerId)
        m_reader.reset();
}

bool VarixUnit::Deliver(Input input) {
    std::lock_guard lock(m_mutex);
    // Frames and link events share the 256-entry cap. Input arriving while the queue is full is
    // dropped and reported as false.
    if (m_inputs.size() >= kMaxQueuedInputs)
        return false;
    m_inputs.push_back(std::make_unique<Input>(std::move(input)));
    CompleteReadLocked();
    return true;
}

// Hands the oldest input to the armed read, if both exist.
void VarixUnit::CompleteReadLocked() {
    if (m_reader == nullptr || m_reader->complete || m_inputs.empty())
        return;
    // Inputs are handed out in arrival order.
    std::unique_ptr<Input> input = std::move(m_inputs.front());
    m_inputs.erase(m_inputs.begin());
    // An empty frame is a link event, so the count becomes -2 or -3 instead of a byte count.
    if (input->frame.empty()) {
        m_reader->count = input->linkEvent;
    } else {
        std::memcpy(m_reader->buffer, input->frame.data(), input->frame.size());
        m_reader->count = static_cast<int32_t>(input->frame.size());
    }
    m_reader->complete = true;
    // The event is set while m_mutex is held, on the delivering thread.
    m_reader->done->Set();
}

}  // namespace platform
