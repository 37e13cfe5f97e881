// The failure of a thread check, and the holding of a thread role.
#include "foundation/ThreadCheck.h"

#include "foundation/Trace.h"

#include <cstdio>
#include <cstdlib>

void ThreadRuleBroken(const char* file, unsigned line, const char* function, const char* thread) {
    TraceHeader(kTraceAssertModule, file, line, true);
    TracePrintf("Thread rule broken: %s runs on the \"%s\" thread\n", function, thread);
    std::fprintf(stderr, "%s:%u: Thread rule broken: %s runs on the \"%s\" thread\n", file, line, function, thread);
    std::abort();
}

namespace {

bool TakeRole(std::atomic<std::thread::id>& holder) {
    std::thread::id none;
    // The exchange succeeds only while the holder is the default id, so a role already held by any
    // thread, the calling one included, is not taken again and its holder stays.
    return holder.compare_exchange_strong(none, std::this_thread::get_id());
}

}  // namespace

CThreadRole::CHold::CHold(CThreadRole& role) : m_role(role), m_bTaken(TakeRole(role.m_holder)) {
#ifndef NDEBUG
    if (!m_bTaken)
        ThreadRuleBroken(__FILE__, __LINE__, __PRETTY_FUNCTION__, m_role.GetName());
#endif
}

CThreadRole::CHold::~CHold() {
    // Only a hold that took the role clears it, so a failed hold in a release build leaves the
    // real holder in place.
    if (m_bTaken)
        m_role.m_holder.store(std::thread::id());
}
