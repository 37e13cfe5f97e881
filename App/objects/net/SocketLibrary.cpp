// Uses of the socket library by the socket and address classes.
#include "objects/net/SocketLibrary.h"

#include <mutex>

#include "platform/Socket.h"

namespace {

constexpr uint16_t kSocketsVersion = 0x0101;

std::mutex g_lock;
int g_counts[3] = {};  // guarded by g_lock, indexed by SocketLibraryUser

int& CountOf(SocketLibraryUser user) { return g_counts[static_cast<int>(user)]; }

// The address objects start the library each; the sides only on their first use.
bool StartsEveryTime(SocketLibraryUser user) { return user == SocketLibraryUser::AddressObject; }

}  // namespace

CSocketLibraryUse::CSocketLibraryUse(SocketLibraryUser user) : m_user(user) { Take(); }

CSocketLibraryUse::CSocketLibraryUse(const CSocketLibraryUse& other) : m_user(other.m_user) { Take(); }

CSocketLibraryUse::~CSocketLibraryUse() {
    if (!m_bStarted)
        return;
    std::lock_guard lock(g_lock);
    int& count = CountOf(m_user);
    --count;
    if (StartsEveryTime(m_user) || count == 0)
        platform::SocketsCleanup();
}

void CSocketLibraryUse::Take() {
    std::lock_guard lock(g_lock);
    int& count = CountOf(m_user);
    if ((StartsEveryTime(m_user) || count == 0) && platform::SocketsStartup(kSocketsVersion) != 0)
        return;
    ++count;
    m_bStarted = true;
}

int SocketLibraryUseCount(SocketLibraryUser user) {
    std::lock_guard lock(g_lock);
    return CountOf(user);
}
