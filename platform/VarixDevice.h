// The Varix PCM switching devices of this machine, simulated: devices opened by their driver
// names, the four I/O controls with the driver's input and output layouts, a crosspoint table,
// and the HDLC read and write path of up to 64 bytes per frame.
//
// Which devices exist is set per data root in the file "$TOVRA_ROOT/varix.conf" (see
// VarixSettings.h). A device is one unit; its number is card * 4 + unit, so the name
// "\\.\Varix1_2" is device 6. Units live for the rest of the process once opened, so that a test
// can read a unit's crosspoints and registers after the hub's handles are closed; a unit is kept
// per data root, and a fresh data root starts with fresh units.
//
// A named unit also keeps its whole crosspoint table, after every change, in the text file
// "$TOVRA_ROOT/varixN.crosspoints" (N the device number), so that a person or a test outside
// the process can see what is joined: one crosspoint a line, "FIRST SECOND DIRECTION" with the
// two 12-bit PCM codes as three hex digits and the MVIP direction in decimal, in the order the
// crosspoints were made; an empty file when nothing is joined. The file is written under a
// temporary name and renamed, so a reader sees either the old table or the new one, whole.
//
// Threading: every operation may be called from any thread; each unit has its own lock. A read
// completes on the thread that delivers the frame or link event (a cable thread or a test) by
// setting the reader's event.
#pragma once

#include "platform/Event.h"
#include "platform/VarixSettings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The driver's I/O control codes.
inline constexpr uint32_t kIoctlVarixWriteReg = 0x80022004;
inline constexpr uint32_t kIoctlVarixSetConnectDuplex = 0x80022008;
inline constexpr uint32_t kIoctlVarixDisconnect = 0x8002201c;
inline constexpr uint32_t kIoctlVarixReadPcmBase = 0x80022020;

// The longest HDLC frame a device carries, header included.
inline constexpr uint32_t kVarixMaxFrame = 64;
// What a completed read reports instead of a byte count when the link comes up or goes down.
inline constexpr int32_t kVarixReadLinkUp = -2;
inline constexpr int32_t kVarixReadLinkDown = -3;

// The Windows error codes the device operations answer.
inline constexpr uint32_t kVarixErrorNone = 0;
inline constexpr uint32_t kVarixErrorNoDevice = 2;
inline constexpr uint32_t kVarixErrorAccessDenied = 5;
inline constexpr uint32_t kVarixErrorInvalidHandle = 6;
inline constexpr uint32_t kVarixErrorBadLength = 24;
inline constexpr uint32_t kVarixErrorInvalidParameter = 87;
inline constexpr uint32_t kVarixErrorBusy = 170;
inline constexpr uint32_t kVarixErrorNotSupported = 50;

// One duplex crosspoint: two 12-bit PCM codes joined both ways, with the MVIP direction the
// connect gave.
struct VarixCrosspoint {
    uint16_t first = 0;
    uint16_t second = 0;
    uint16_t direction = 0;
};

struct VarixRegisterWrite {
    uint16_t reg = 0;
    uint16_t value = 0;
};

class VarixCable;
class VarixUnit;

// How a handle is opened: for controls and overlapped reads (and writes), or for writes alone.
enum class VarixAccess { kOverlappedReadWrite, kWriteOnly };

// One open handle on a unit. Closing (or destroying) the handle cancels its pending read.
class VarixHandle {
public:
    VarixHandle() = default;
    ~VarixHandle();
    VarixHandle(VarixHandle&& other) noexcept;
    VarixHandle& operator=(VarixHandle&& other) noexcept;
    VarixHandle(const VarixHandle&) = delete;
    VarixHandle& operator=(const VarixHandle&) = delete;

    // Opens the device of that driver name ("\\.\Varix" card "_" unit). 0, or 2 when no such
    // device exists in this data root, 5 when its settings mark it as failing to open.
    [[nodiscard]] uint32_t Open(std::string_view name, VarixAccess access);
    // Opens a unit of its own that no name reaches (the hub's simulated Varix device): PCM base
    // 256, no cable.
    void OpenPseudo();
    // Another handle on the same unit, with its own access and its own read.
    VarixHandle Reopen(VarixAccess access) const;
    void Close();
    bool IsOpen() const { return m_unit != nullptr; }

    // DeviceIoControl: 0 or an error code; `returned` gets the output byte count.
    [[nodiscard]] uint32_t Control(uint32_t code, const void* input, uint32_t inputSize, void* output,
                                   uint32_t outputSize, uint32_t& returned);
    // Sends one HDLC frame; 0 or an error code (a frame over 64 bytes is refused).
    [[nodiscard]] uint32_t Write(const void* frame, uint32_t size, uint32_t& written);
    // Arms one read into `buffer` (at least 64 bytes, kept by the caller until the read
    // completes or is cancelled); `done` is set when it completes, at once when something is
    // waiting already. 0, or 170 when a read is already pending on this handle.
    [[nodiscard]] uint32_t StartRead(uint8_t* buffer, uint32_t size, Event* done);
    // The completed read's byte count, or -2 (link up) or -3 (link down); false while the read
    // is pending or when none was started.
    [[nodiscard]] bool GetReadResult(int32_t& count);
    void CancelRead();

    // The unit behind the handle, for tests.
    std::shared_ptr<VarixUnit> GetUnit() const { return m_unit; }

private:
    std::shared_ptr<VarixUnit> m_unit;
    VarixAccess m_access = VarixAccess::kOverlappedReadWrite;
    uint64_t m_readerId = 0;
};

// The simulated unit. The hub reaches it only through handles; tests and the cable use the rest.
class VarixUnit {
public:
    // `tableFile` is where the crosspoint table is kept after every change; empty for none.
    VarixUnit(uint32_t number, uint32_t pcmBase, std::string tableFile = {});
    VarixUnit(const VarixUnit&) = delete;
    VarixUnit& operator=(const VarixUnit&) = delete;

    uint32_t GetNumber() const { return m_number; }

    // The crosspoints in the order they were made, each duplex pair once.
    std::vector<VarixCrosspoint> Crosspoints() const;
    // The first crosspoint that holds the PCM code, if any.
    std::optional<VarixCrosspoint> FindCrosspoint(uint16_t pcm) const;
    // True when the two codes are joined to each other.
    bool IsJoined(uint16_t a, uint16_t b) const;
    std::vector<VarixRegisterWrite> RegisterWrites() const;
    // Frames written by the hub, oldest first.
    std::vector<std::vector<uint8_t>> WrittenFrames() const;

    // Makes every later use of the control fail with `error` (0 lets it work again).
    void FailControl(uint32_t code, uint32_t error);
    // Makes every later write fail with `error`, or write only `shortBy` bytes fewer.
    void FailWrites(uint32_t error, uint32_t shortBy = 0);

    // Hands a received frame to the reader (queued while no read is armed). False when the
    // frame is empty or over 64 bytes, or when the queue of undelivered input is full.
    bool DeliverFrame(const uint8_t* frame, uint32_t size);
    // Hands a link event (kVarixReadLinkUp or kVarixReadLinkDown) to the reader.
    bool DeliverLinkEvent(int32_t event);

    // Where the hub's written frames go besides the record; set by the cable.
    using FrameSink = void (*)(void* context, const uint8_t* frame, uint32_t size);
    void SetFrameSink(FrameSink sink, void* context);

    // The cable the unit runs while a handle is open.
    void SetCable(const VarixCableSettings& cable);
    // Whether the cable runs (its port was had).
    bool IsCableRunning() const;

    ~VarixUnit();

private:
    friend class VarixHandle;
    struct Input;
    struct Reader;

    // The first open starts the cable, the last close stops it.
    void HandleOpened();
    void HandleClosed();
    uint32_t Control(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                     uint32_t& returned);
    uint32_t Write(const void* frame, uint32_t size, uint32_t& written);
    uint32_t StartRead(uint64_t readerId, uint8_t* buffer, uint32_t size, Event* done);
    bool GetReadResult(uint64_t readerId, int32_t& count);
    void CancelRead(uint64_t readerId);
    bool Deliver(Input input);
    void CompleteReadLocked();
    void ConnectLocked(uint16_t first, uint16_t second, uint16_t direction);
    bool IsJoinedLocked(uint16_t a, uint16_t b) const;
    // True when a crosspoint was taken away.
    bool DisconnectLocked(uint16_t pcm);
    // Rewrites the table file from the crosspoints, when the unit has one.
    void SaveTableLocked() const;

    const uint32_t m_number;
    const uint32_t m_pcmBase;
    const std::string m_tableFile;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex:
    std::vector<VarixCrosspoint> m_crosspoints;
    std::vector<VarixRegisterWrite> m_registerWrites;
    std::vector<std::vector<uint8_t>> m_writtenFrames;
    std::vector<std::pair<uint32_t, uint32_t>> m_failingControls;
    uint32_t m_writeError = 0;
    uint32_t m_writeShortBy = 0;
    std::vector<std::unique_ptr<Input>> m_inputs;
    std::unique_ptr<Reader> m_reader;
    FrameSink m_frameSink = nullptr;
    void* m_frameSinkContext = nullptr;

    mutable std::mutex m_cableMutex;
    // Guarded by m_cableMutex:
    std::optional<VarixCableSettings> m_cableSettings;
    uint32_t m_nOpenHandles = 0;
    std::unique_ptr<VarixCable> m_cable;
};

// The unit with that device number in the current data root, made from its settings when the
// settings list it; null otherwise. For tests and the cable.
std::shared_ptr<VarixUnit> FindVarixUnit(uint32_t number);

// The text of a crosspoint table as its file holds it.
std::string FormatVarixCrosspoints(const std::vector<VarixCrosspoint>& crosspoints);
// The file that keeps the crosspoint table of the device with that number in the current data
// root.
std::string VarixCrosspointsPath(uint32_t number);

// The device number of a driver name, or nullopt when the name is not a Varix device name.
std::optional<uint32_t> ParseVarixDeviceName(std::string_view name);

}  // namespace platform
