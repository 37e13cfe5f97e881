// CFarLineStates: whether each line of another hub is idle or in use, as the pool update counts
// it. A far line answers over the network, and a hub that acknowledges and never answers would
// hold the pump for every try of every request: a far line is therefore asked off the
// "CApplication" pump, by a small pool of workers (CHostWorkers, one host at a time per worker),
// and the pool update counts with the last answer. A far line is asked at most once a pool
// update however many of its numbers are counted, and not while its last ask is under way; until
// its first ask ends (answered, or failed after its tries) the numbers it answers keep the counts
// they were told last. An answer that changes what was counted is posted to the
// line manager (the function given at construction, once for however many answers come before
// it runs), which counts the numbers of the lines that changed again without asking them again.
// Lines of this hub are asked each time, as their answers cost nothing.
//
// Threading and lifetime: owned by the line manager. BeginRound, Of, TakeChanged and Forget run
// on the application pump; the asks run on the workers, which store the answers under the lock.
// Each line's entry has a serial of its own, so that an answer for a line forgotten since (and
// maybe bound again) is dropped. Stop, which the destructor calls, ends the workers after the asks
// under way and forgets every line, and no far line is asked after it (the pump may still count);
// the line manager stops it once the pump has stopped.
#pragma once

#include "foundation/HostWorkers.h"
#include "objects/interfaces/HPhoneLineBase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class CFarLineStates final {
public:
    enum class State { Idle, InUse, Neither, Unanswered };

    // `changed` runs on a worker when an answer changed a line's state.
    explicit CFarLineStates(std::function<void()> changed);
    ~CFarLineStates();
    CFarLineStates(const CFarLineStates&) = delete;
    CFarLineStates& operator=(const CFarLineStates&) = delete;

    // A pool update begins: each far line may be asked once more.
    void BeginRound();
    // A line of this hub's state now; a far line's last answer (Unanswered before its first),
    // the far line asked off the pump when it has not been this round.
    State Of(const HPhoneLineBase& line);
    // The far lines whose answer changed their state since the last call.
    std::vector<HPhoneLineBase> TakeChanged();
    // The line is let go; an answer under way for it is dropped.
    void Forget(const HPhoneLineBase& line);
    void Stop();

private:
    struct Entry {
        HPhoneLineBase line;  // held, so that no other line takes the address while it is kept
        uint64_t serial = 0;
        State state = State::Unanswered;
        uint64_t askedRound = 0;
        bool asking = false;
    };

    // On a worker: asks the far line and keeps the answer for the entry of the serial.
    void AskFar(const HPhoneLineBase& line, uint64_t serial);

    const std::function<void()> m_changed;
    uint64_t m_nRound = 1;       // on the pump
    uint64_t m_nLastSerial = 0;  // on the pump
    std::mutex m_lock;
    // Guarded by m_lock: the far lines counted, their lines whose state changed since the last
    // TakeChanged, and whether the line manager has been told of them.
    std::map<const CNetObj*, Entry> m_lines;
    std::vector<HPhoneLineBase> m_changedLines;
    bool m_bChangePosted = false;
    bool m_bStopped = false;  // guarded by m_lock: Stop ran, and no far line is asked again
    // Declared last: its workers end before the members their asks reach.
    CHostWorkers m_workers{"FarLineStates"};
};
