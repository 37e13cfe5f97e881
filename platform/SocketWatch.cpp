// SocketWatch: readiness of many sockets for one waiting thread, over epoll.
#include "platform/SocketWatch.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// The most events one Wait takes at once; any further ready sockets stay pending for the next
// Wait.
constexpr int kMaxEvents = 64;

bool Control(int watch, int operation, int socket, uint32_t events, void* tag) {
    epoll_event event;
    std::memset(&event, 0, sizeof event);
    event.events = events;
    // Wait hands this tag back; the wake descriptor is registered with a null tag, which is how
    // Wait tells it apart from sockets.
    event.data.ptr = tag;
    return epoll_ctl(watch, operation, socket, &event) == 0;
}

}  // namespace

SocketWatch::SocketWatch() {
    m_hWatch = epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking, so Wait's drain of the counter never stalls when it reads nothing.
    m_hWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // When registering the wake descriptor fails, it is closed and set to -1, so IsValid reports
    // the watch as unusable.
    if (IsValid() && !Control(m_hWatch, EPOLL_CTL_ADD, m_hWake, EPOLLIN, nullptr)) {
        close(m_hWake);
        m_hWake = -1;
    }
}

SocketWatch::~SocketWatch() {
    if (m_hWake >= 0)
        close(m_hWake);
    if (m_hWatch >= 0)
        close(m_hWatch);
}

bool SocketWatch::Add(SocketHandle socket, void* tag) {
    // EPOLLONESHOT turns the socket off after its first report until Arm turns it back on with
    // EPOLL_CTL_MOD.
    return Control(m_hWatch, EPOLL_CTL_ADD, socket, EPOLLIN | EPOLLONESHOT, tag);
}

bool SocketWatch::Arm(SocketHandle socket, void* tag) {
    return Control(m_hWatch, EPOLL_CTL_MOD, socket, EPOLLIN | EPOLLONESHOT, tag);
}

bool SocketWatch::Disarm(SocketHandle socket, void* tag) {
    // Without EPOLLIN the socket stays registered with its tag but does not ask to be reported
    // readable.
    return Control(m_hWatch, EPOLL_CTL_MOD, socket, EPOLLONESHOT, tag);
}

// The result is ignored, for example when the socket was never added.
void SocketWatch::Remove(SocketHandle socket) { static_cast<void>(Control(m_hWatch, EPOLL_CTL_DEL, socket, 0, nullptr)); }

void SocketWatch::Wake() {
    const uint64_t one = 1;
    // Adding one to the eventfd counter makes the wake descriptor readable to epoll_wait.
    static_cast<void>(write(m_hWake, &one, sizeof one));
}

std::vector<void*> SocketWatch::Wait(int milliseconds) {
    epoll_event events[kMaxEvents];
    int count = -1;
    do {
        count = epoll_wait(m_hWatch, events, kMaxEvents, milliseconds);
    } while (count < 0 && errno == EINTR);
    std::vector<void*> tags;
    // On an error count stays -1, the loop does not run and an empty list is returned.
    for (int i = 0; i < count; ++i) {
        if (events[i].data.ptr != nullptr) {
            tags.push_back(events[i].data.ptr);
            continue;
        }
        uint64_t drained = 0;
        // Reading resets the counter, so several Wakes before one Wait are drained together and
        // stop reporting.
        static_cast<void>(read(m_hWake, &drained, sizeof drained));
    }
    return tags;
}

}  // namespace platform
