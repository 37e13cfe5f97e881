// CNetIrpDrv: one handle of the board library, an adapter (a whole board) or
// a channel (one port's control channel), opened at construction and closed
// at destruction; every call of the board library goes through this class.
//
// Threading: one thread may block in ControlRead while another writes or
// closes the handle; Close wakes the blocked reader, whose read then fails.
#pragma once

#include "platform/boards/NaiLib.h"

#include <atomic>
#include <cstdint>

class CNetIrpDrv {
public:
    // Results of Download besides the library's own.
    static constexpr std::uint32_t kResetFailed = 1;

    // Opens an adapter. A bus type of 4 or more is refused with a trace.
    CNetIrpDrv(std::uint32_t busType, std::uint32_t boardNumber);
    // Opens a port's channel.
    CNetIrpDrv(std::uint32_t busType, std::uint32_t boardNumber, std::uint32_t port);
    virtual ~CNetIrpDrv();
    CNetIrpDrv(const CNetIrpDrv&) = delete;
    CNetIrpDrv& operator=(const CNetIrpDrv&) = delete;

    // False when the open failed (the handle is kept as 0).
    bool IsOpen() const { return m_handle != 0; }
    // Closes the handle now; later calls fail.
    void Close();

    // Resets the board and loads its image: 0, kResetFailed, or the
    // download's own code (2 image missing, 3 folder missing).
    [[nodiscard]] std::uint32_t Download(const char* imagePath);
    // Writes one 512-byte command: 0 or the library's failure code.
    [[nodiscard]] std::uint32_t ControlWrite(const std::uint8_t* message);
    // Reads one 512-byte event: 0, platform::kNaiTimeout, or a failure code.
    [[nodiscard]] std::uint32_t ControlRead(std::uint8_t* message);
    // The board's revision text into text (at least 81 bytes): empty when
    // the crash data has none.
    void ReadRevision(char* text, std::size_t size);

private:
    enum class Kind : std::uint8_t { kAdapter = 1, kChannel = 2 };

    std::atomic<platform::NaiHandle> m_handle{0};
    const Kind m_kind;
};
