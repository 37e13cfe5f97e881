// The process-wide slot of the call-handling link.
#include "objects/interfaces/CallHandlingLink.h"

#include <mutex>
#include <shared_mutex>

namespace {

// Guards g_link: shared while a caller uses the link, exclusive while it is replaced.
std::shared_mutex g_linkLock;
CCallHandlingLink* g_link = nullptr;

}  // namespace

void SetCallHandlingLink(CCallHandlingLink* link) {
    std::unique_lock hold(g_linkLock);
    g_link = link;
}

CCallHandlingAccess::CCallHandlingAccess() {
    g_linkLock.lock_shared();
    m_pLink = g_link;
}

CCallHandlingAccess::~CCallHandlingAccess() { g_linkLock.unlock_shared(); }
