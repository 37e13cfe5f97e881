// CStopSignals: standard input and the stop signals, waited for together.
#include "StopSignals.h"

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr size_t kReadChunk = 256;

// The signals that are blocked and read through the signal descriptor.
sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

CStopSignals::CStopSignals() {
    const sigset_t set = StopSet();
    // Blocking comes before signalfd, so a stop signal waits on the descriptor instead of taking
    // its default action; threads started later inherit the mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_nSignalFd = signalfd(-1, &set, SFD_CLOEXEC);
}

CStopSignals::~CStopSignals() {
    if (m_nSignalFd >= 0)
        close(m_nSignalFd);
}

bool CStopSignals::TakeLine(std::string& command) {
    const size_t end = m_pending.find('\n');
    if (end == std::string::npos)
        return false;
    // "list\r\n" yields "list": the LF is erased with the line, and one CR is dropped below.
    command = m_pending.substr(0, end);
    m_pending.erase(0, end + 1);
    if (!command.empty() && command.back() == '\r')
        command.pop_back();
    return true;
}

CStopSignals::Event CStopSignals::WaitForCommand(std::string& command) {
    for (;;) {
        // Lines already buffered are returned one per call before any new wait.
        if (TakeLine(command))
            return Event::Command;
        // The signal descriptor comes first and is checked first, so a stop wins when both are
        // ready.
        pollfd waits[2] = {{m_nSignalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int count = m_bInputOpen ? 2 : 1;
        if (poll(waits, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Event::Stop;
        }
        // The signal is not read from the descriptor, so it stays pending and a later call also
        // returns Stop.
        if ((waits[0].revents & POLLIN) != 0)
            return Event::Stop;
        if (count < 2 || waits[1].revents == 0)
            continue;
        char chunk[kReadChunk];
        const ssize_t read = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // At end of input or a read error, standard input is no longer polled; lines already
        // buffered are still returned.
        if (read <= 0) {
            m_bInputOpen = false;
            continue;
        }
        m_pending.append(chunk, static_cast<size_t>(read));
    }
}
