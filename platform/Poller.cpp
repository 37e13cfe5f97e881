// The poller over epoll, woken through an eventfd.
#include "platform/Poller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace platform {

namespace {

// The wake-up's own token; no caller's token reaches it in practice.
constexpr uint64_t kWakeToken = UINT64_MAX;
// Wait reports at most this many events per call; epoll hands back any others still ready on the
// next call.
constexpr int kMostEventsAtOnce = 256;

uint32_t EventsOf(Poller::Interest interest) {
    switch (interest) {
    case Poller::Interest::Read:
        // Read also asks for EPOLLRDHUP, so a peer that shuts its sending side wakes the reader
        // even with nothing left to read; without EPOLLET each interest is level-triggered.
        return EPOLLIN | EPOLLRDHUP;
    case Poller::Interest::Write:
        return EPOLLOUT;
    }
    return 0;
}

bool Control(int poll, int operation, SocketHandle socket, uint32_t events, uint64_t token) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = token;
    return ::epoll_ctl(poll, operation, socket, &event) == 0;
}

}  // namespace

Poller::Poller() : m_poll(::epoll_create1(EPOLL_CLOEXEC)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // When the wake-up cannot be registered, its eventfd is closed and m_wake set to -1, so the
    // destructor does not close it again.
    if (IsOpen() && !Control(m_poll, EPOLL_CTL_ADD, m_wake, EPOLLIN, kWakeToken)) {
        ::close(m_wake);
        m_wake = -1;
    }
}

Poller::~Poller() {
    if (m_wake >= 0)
        ::close(m_wake);
    if (m_poll >= 0)
        ::close(m_poll);
}

bool Poller::Add(SocketHandle socket, Interest interest, uint64_t token) {
    return IsOpen() && Control(m_poll, EPOLL_CTL_ADD, socket, EventsOf(interest), token);
}

bool Poller::Change(SocketHandle socket, Interest interest, uint64_t token) {
    return IsOpen() && Control(m_poll, EPOLL_CTL_MOD, socket, EventsOf(interest), token);
}

void Poller::Remove(SocketHandle socket) {
    if (IsOpen())
        (void)Control(m_poll, EPOLL_CTL_DEL, socket, 0, 0);
}

int Poller::Wait(std::vector<uint64_t>& ready, int milliseconds) {
    ready.clear();
    if (!IsOpen())
        return -1;
    // The deadline lets a wait cut short by a signal resume for only the time left: a 100 ms wait
    // interrupted after 30 ms resumes for 70 ms, rounded up so it never returns early.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    epoll_event events[kMostEventsAtOnce];
    int count = ::epoll_wait(m_poll, events, kMostEventsAtOnce, milliseconds < 0 ? -1 : milliseconds);
    while (count < 0 && errno == EINTR) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        count = ::epoll_wait(m_poll, events, kMostEventsAtOnce,
                             milliseconds < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, left.count())));
    }
    for (int i = 0; i < count; ++i) {
        // Copied out first: the system packs its events, so the token may be misaligned.
        const uint64_t token = events[i].data.u64;
        if (token != kWakeToken) {
            ready.push_back(token);
            continue;
        }
        // Reading the non-blocking eventfd resets its counter so the wake-up stops reporting
        // ready; any number of Wake calls are drained by this one read.
        uint64_t wakes = 0;
        (void)!::read(m_wake, &wakes, sizeof wakes);
    }
    // The wake-up's token is never counted, so a Wait woken only by Wake returns 0.
    return count < 0 ? -1 : static_cast<int>(ready.size());
}

void Poller::Wake() {
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

}  // namespace platform
