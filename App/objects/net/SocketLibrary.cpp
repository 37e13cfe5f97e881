// Uses of the socket library by the socket and address classes.
#include "objects/net/SocketLibrary.h"

#include <atomic>
#include <mutex>

#include "platform/Socket.h"

namespace {

constexpr uint16_t kSocketsVersion = 0x0101;

// Address objects come and go with every datagram, so their uses are counted without a lock;
// the lock orders only the first and last uses of a side.
std::mutex g_sideLock;
std::atomic<int> g_counts[3] = {};  // indexed by SocketLibraryUser

std::atomic<int>& CountOf(SocketLibraryUser user) { return g_counts[static_cast<int>(user)]; }

// The address objects start the library each; the sides only on their first use.
bool StartsEveryTime(SocketLibraryUser user) { return user == SocketLibraryUser::AddressObject; }

}  // namespace

CSocketLibraryUse::CSocketLibraryUse(SocketLibraryUser user) : m_user(user) { Take(); }

CSocketLibraryUse::CSocketLibraryUse(const CSocketLibraryUse& other) : m_user(other.m_user) { Take(); }

CSocketLibraryUse::~CSocketLibraryUse() {
    if (!m_bStarted)
        return;
    if (StartsEveryTime(m_user)) {
        CountOf(m_user).fetch_sub(1);
        static_cast<void>(platform::SocketsCleanup());
        return;
    }
    std::lock_guard lock(g_sideLock);
    if (CountOf(m_user).fetch_sub(1) == 1)
        static_cast<void>(platform::SocketsCleanup());
}

void CSocketLibraryUse::Take() {
    if (StartsEveryTime(m_user)) {
        if (platform::SocketsStartup(kSocketsVersion) != 0)
            return;
        CountOf(m_user).fetch_add(1);
        m_bStarted = true;
        return;
    }
    std::lock_guard lock(g_sideLock);
    if (CountOf(m_user).load() == 0 && platform::SocketsStartup(kSocketsVersion) != 0)
        return;
    CountOf(m_user).fetch_add(1);
    m_bStarted = true;
}

int SocketLibraryUseCount(SocketLibraryUser user) { return CountOf(user).load(); }
