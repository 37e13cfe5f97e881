// The wrapper of the board library's handles.
#include "NetAccess/NetIrpDrv.h"

#include "foundation/Trace.h"

#include <cstring>

TRACE_MODULE_OF(trace_modules::kNetAccessBoard);

namespace {

constexpr std::uint32_t kBusTypeLimit = 4;
// The crash-data byte that marks a block without a revision text.
constexpr std::size_t kNoRevisionByte = 289;
constexpr std::uint8_t kNoRevisionMark = 0xFC;

// Maps the library's failure handle to 0, so IsOpen and Close treat an open that failed the same
// as no handle.
platform::NaiHandle Kept(platform::NaiHandle handle) { return handle == platform::kNaiFailedHandle ? 0 : handle; }

}  // namespace

CNetIrpDrv::CNetIrpDrv(std::uint32_t busType, std::uint32_t boardNumber) : m_kind(Kind::kAdapter) {
    // A refused bus type leaves m_handle at 0 and opens nothing.
    if (busType >= kBusTypeLimit) {
        TRACE_ERROR("CNetIrpDrv: Invalid Bus Type = %d \n", busType);
        return;
    }
    m_handle = Kept(platform::NaiOpenAdapter(busType, boardNumber));
}

CNetIrpDrv::CNetIrpDrv(std::uint32_t busType, std::uint32_t boardNumber, std::uint32_t port) : m_kind(Kind::kChannel) {
    if (busType >= kBusTypeLimit) {
        TRACE_ERROR("CNetIrpDrv: Invalid Bus Type = %d \n", busType);
        return;
    }
    m_handle = Kept(platform::NaiOpenChannel(busType, boardNumber, port));
}

CNetIrpDrv::~CNetIrpDrv() {
    TRACE_INFO("CNetIrpDrv destructor called!\n");
    Close();
}

void CNetIrpDrv::Close() {
    // exchange(0) makes Close run once per handle: a second Close, or the destructor after an
    // explicit Close, finds 0 and returns.
    const platform::NaiHandle handle = m_handle.exchange(0);
    if (handle == 0)
        return;
    // The close call must match the open call, which is why the kind is fixed at construction.
    if (m_kind == Kind::kAdapter)
        platform::NaiCloseAdapter(handle);
    else
        platform::NaiCloseChannel(handle);
}

std::uint32_t CNetIrpDrv::Download(const char* imagePath) {
    // A failed reset returns kResetFailed and does not try the download.
    if (platform::NaiResetAdapter(m_handle) != platform::kNaiSuccess)
        return kResetFailed;
    return platform::NaiDownLoadAdapter(m_handle, imagePath);
}

std::uint32_t CNetIrpDrv::ControlWrite(const std::uint8_t* message) {
    return platform::NaiControlWrite(m_handle, message);
}

std::uint32_t CNetIrpDrv::ControlRead(std::uint8_t* message) { return platform::NaiControlRead(m_handle, message); }

void CNetIrpDrv::ReadRevision(char* text, std::size_t size) {
    std::uint8_t data[platform::kNaiCrashDataSize] = {};
    text[0] = '\0';
    // A positive result from the crash-data read counts as a failure. In both early returns text
    // stays empty.
    if (platform::NaiReadCrashData(m_handle, data) > 0 || data[kNoRevisionByte] == kNoRevisionMark)
        return;
    // Bounded by size - 1 so the terminator always fits; with size 81, at most 80 characters are
    // copied.
    const std::size_t length = strnlen(reinterpret_cast<const char*>(data), size - 1);
    std::memcpy(text, data, length);
    text[length] = '\0';
}
