// The places of a service and the rule by which connections give way.
#include "platform/PlacesBeforeLogin.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/ThreadStart.h"

namespace platform {

namespace {

// When the moment of a connection that has not logged in ends: from its first turn or the last
// thing it sent.
template <class Holder>
std::uint64_t MomentEnds(const Holder& holder) {
    // A connection that has sent something gets kMidLogInMs from its last message. One that has
    // not yet sent anything gets kFreshTurnMs from its first turn.
    return holder.silentSinceMs + (holder.spoke ? PlacesBeforeLogin::kMidLogInMs : PlacesBeforeLogin::kFreshTurnMs);
}

// Whether the connection is in the middle of its log-in: it awaits our answer, sent something a
// moment ago, or was given its first turn a moment ago.
template <class Holder>
bool InTheMiddleOfItsLogIn(const Holder& holder, std::uint64_t now) {
    return holder.awaitsAnswer || now < MomentEnds(holder);
}

}  // namespace

// The moved-from shared_ptr becomes null, so the other Place's Release does nothing.
PlacesBeforeLogin::Place::Place(Place&& other) noexcept : m_shared(std::move(other.m_shared)), m_id(other.m_id) {}

PlacesBeforeLogin::Place& PlacesBeforeLogin::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        // The place this one held is given up before it takes over the other's.
        Release();
        m_shared = std::move(other.m_shared);
        m_id = other.m_id;
    }
    return *this;
}

void PlacesBeforeLogin::Place::Release() {
    if (m_shared == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        // Found by id, so a holder already removed by displacement matches nothing. The change
        // wakes the deciding thread, since a freed place may let a newcomer in.
        std::erase_if(m_shared->oldestFirst, [this](const Holder& holder) { return holder.id == m_id; });
        m_shared->NoteChangeLocked();
    }
    // Reset after the guard is gone, because this may drop the last reference to the shared state
    // whose lock the guard holds.
    m_shared.reset();
}

// Only the holder with this id is changed. After displacement or Release, nothing is changed.
void PlacesBeforeLogin::Place::Change(const std::function<void(Holder&)>& change) {
    if (m_shared == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_shared->lock);
    for (Holder& holder : m_shared->oldestFirst) {
        if (holder.id == m_id)
            change(holder);
    }
    // Every change is announced, because the judgements of newcomers waiting aside depend on these
    // flags.
    m_shared->NoteChangeLocked();
}

void PlacesBeforeLogin::Place::Heard() {
    const std::uint64_t now = MonotonicMs();
    Change([now](Holder& holder) {
        // Hearing something restarts the silence and marks the connection as awaiting our answer,
        // so it neither gives way nor counts as an opening until Waiting.
        holder.spoke = true;
        holder.awaitsAnswer = true;
        holder.silentSinceMs = now;
    });
}

void PlacesBeforeLogin::Place::Waiting() {
    const std::uint64_t now = MonotonicMs();
    Change([now](Holder& holder) {
        // A client that has said nothing yet is silent from the moment it has the turn.
        if (holder.awaitsAnswer && !holder.spoke)
            holder.silentSinceMs = now;
        holder.awaitsAnswer = false;
    });
}

void PlacesBeforeLogin::Place::LoggedIn() {
    const std::uint64_t now = MonotonicMs();
    Change([now](Holder& holder) {
        holder.loggedIn = true;
        // Logging in starts the idle time that MostIdleLocked and NextOpeningLocked measure.
        holder.idleSinceMs = now;
    });
}

void PlacesBeforeLogin::Place::Transferring(bool now) {
    const std::uint64_t at = MonotonicMs();
    Change([now, at](Holder& holder) {
        holder.transferring = now;
        // Both the start and the end of a transfer restart the idle time.
        holder.idleSinceMs = at;
    });
}

void PlacesBeforeLogin::Place::GiveWayBy(GiveWay giveWay) {
    Change([&giveWay](Holder& holder) { holder.giveWay = std::move(giveWay); });
}

PlacesBeforeLogin::Admission PlacesBeforeLogin::Admit(std::uint32_t address, GiveWay giveWay, Decide decide) {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    const std::uint64_t now = MonotonicMs();
    // deadlineMs bounds the whole wait. placeDeadlineMs is left empty for JudgeLocked to set.
    Newcomer newcomer{address, now + m_rules.mostWaitMs, std::nullopt, std::move(giveWay), std::move(decide)};
    Admission admission;
    std::uint64_t lookAgainMs = 0;
    // Behind newcomers aside it takes no place before them: it joins them, and is decided in turn.
    if (m_shared->aside.empty() && JudgeLocked(newcomer, now, admission, lookAgainMs))
        return admission;
    // It is refused when it cannot be told later (no decide), when the service is stopping, or
    // when there is no room aside and no other address can be pushed out. The refusal names its
    // share when the address already holds it.
    if (!newcomer.decide || m_shared->stopping || (!RoomAsideLocked(address) && !PushOutForLocked(address))) {
        admission = {};
        admission.outcome = RefusalLocked(address);
        return admission;
    }
    m_shared->aside.push_back(std::move(newcomer));
    // The deciding thread starts with the first newcomer set aside, and StopWaiting joins it.
    if (!m_deciding.joinable())
        m_deciding = StartThread([this] { DecideAside(); });
    m_shared->NoteChangeLocked();
    admission = {};
    admission.outcome = Outcome::Aside;
    return admission;
}

void PlacesBeforeLogin::AdmitThen(std::uint32_t address, GiveWay giveWay, Decide settle) {
    // settle is shared, so the same callable serves both the decision given at once here and the
    // one the deciding thread gives later.
    auto shared = std::make_shared<Decide>(std::move(settle));
    Admission admission = Admit(address, std::move(giveWay),
                                [shared](Admission decided) { (*shared)(std::move(decided)); });
    if (admission.outcome != Outcome::Aside)
        (*shared)(std::move(admission));
}

bool PlacesBeforeLogin::RoomAsideLocked(std::uint32_t address) const {
    // Aside space is bounded both in total and per address, so one address cannot fill it.
    return m_shared->aside.size() < m_rules.places && CountAsideLocked(address) < HalfOf(m_rules.places);
}

bool PlacesBeforeLogin::PushOutForLocked(std::uint32_t address) {
    const std::uint32_t own = CountAsideLocked(address);
    if (own >= HalfOf(m_rules.places))
        return false;
    // Only an address that would still have as many aside as this one gives up its latest.
    auto latestOfMost = m_shared->aside.end();
    // Only an address with at least two more aside than the newcomer's gives one up. For example,
    // with own 1, an address with 3 drops to 2, which equals the newcomer's 2 after joining. An
    // address with 2 is left alone. The >= picks the latest such entry.
    std::uint32_t most = own + 2;
    for (auto each = m_shared->aside.begin(); each != m_shared->aside.end(); ++each) {
        const std::uint32_t count = CountAsideLocked(each->address);
        if (count >= most) {
            most = count;
            latestOfMost = each;
        }
    }
    if (latestOfMost == m_shared->aside.end())
        return false;
    // A pushed-out newcomer is refused by the deciding thread, with its callback run outside the
    // lock.
    m_shared->pushedOut.splice(m_shared->pushedOut.end(), m_shared->aside, latestOfMost);
    return true;
}

std::uint32_t PlacesBeforeLogin::CountAsideLocked(std::uint32_t address) const {
    return static_cast<std::uint32_t>(
        std::count_if(m_shared->aside.begin(), m_shared->aside.end(),
                      [address](const Newcomer& each) { return each.address == address; }));
}

PlacesBeforeLogin::Outcome PlacesBeforeLogin::RefusalLocked(std::uint32_t address) const {
    return CountHeldLocked(address) >= m_rules.mostPerAddress ? Outcome::AddressHoldsItsShare : Outcome::Full;
}

std::vector<std::list<PlacesBeforeLogin::Newcomer>::iterator> PlacesBeforeLogin::InTurnLocked() {
    std::vector<std::pair<std::uint32_t, std::list<Newcomer>::iterator>> held;
    for (auto each = m_shared->aside.begin(); each != m_shared->aside.end(); ++each)
        held.emplace_back(CountHeldLocked(each->address), each);
    // Newcomers from addresses holding fewer places are decided first. The stable sort keeps
    // arrival order among equals. For example, B holding 0 goes before A holding 2.
    std::stable_sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::list<Newcomer>::iterator> inTurn;
    for (const auto& each : held)
        inTurn.push_back(each.second);
    return inTurn;
}

bool PlacesBeforeLogin::JudgeLocked(Newcomer& newcomer, std::uint64_t now, Admission& admission,
                                    std::uint64_t& lookAgainMs) {
    admission = {};
    if (CountHeldLocked(newcomer.address) >= m_rules.mostPerAddress) {
        // At its share, it waits on its own log-ins instead. The wait for a place starts again if
        // its share later frees.
        newcomer.placeDeadlineMs.reset();
        return JudgeShareLocked(newcomer, now, admission, lookAgainMs);
    }
    // The wait for a place is counted from the first time it may take one, up to mostWaitMs.
    if (!newcomer.placeDeadlineMs)
        newcomer.placeDeadlineMs = now + m_rules.mostWaitMs;
    return JudgePlaceLocked(newcomer, now, admission, lookAgainMs);
}

bool PlacesBeforeLogin::JudgeShareLocked(const Newcomer& newcomer, std::uint64_t now, Admission& admission,
                                         std::uint64_t& lookAgainMs) const {
    // Its own connections' log-ins give no warning: it is looked at again at each change, and
    // once none of them is in the middle of its log-in.
    admission.outcome = Outcome::AddressHoldsItsShare;
    // While one of them awaits our answer (its log-in being checked, a password check taking
    // its turn), the newcomer waits on past its own wait: that answer comes in bounded time.
    const std::uint64_t ownLogInsEnd = OwnLogInsEndLocked(newcomer.address, now);
    // UINT64_MAX marks that one of its own connections awaits our answer.
    const bool ownAwaitsAnswer = ownLogInsEnd == UINT64_MAX;
    lookAgainMs = std::min(ownLogInsEnd, newcomer.deadlineMs);
    // True means final, and here the outcome is always AddressHoldsItsShare. It is final once none
    // of its own connections is mid log-in, or once its wait is over and none awaits an answer.
    // Otherwise it is looked at again at lookAgainMs or at a change.
    return ownLogInsEnd <= now || (now >= newcomer.deadlineMs && !ownAwaitsAnswer);
}

bool PlacesBeforeLogin::JudgePlaceLocked(const Newcomer& newcomer, std::uint64_t now, Admission& admission,
                                         std::uint64_t& lookAgainMs) {
    const std::uint64_t deadlineMs = *newcomer.placeDeadlineMs;
    auto yielding = m_shared->oldestFirst.end();
    if (m_shared->oldestFirst.size() >= m_rules.places) {
        yielding = ChooseToGiveWayLocked(newcomer.address, now);
        if (yielding == m_shared->oldestFirst.end()) {
            admission.outcome = Outcome::Full;
            lookAgainMs = NextOpeningLocked(newcomer.address);
            // It is refused now when past its deadline, or when no place can open before it. For
            // example, with a deadline of 5000 and the next opening at 7000, it is refused at
            // once.
            return now >= deadlineMs || lookAgainMs > deadlineMs;
        }
    }
    admission.outcome = Outcome::Free;
    if (yielding != m_shared->oldestFirst.end()) {
        Holder displaced = std::move(*yielding);
        m_shared->oldestFirst.erase(yielding);
        // The displaced holder leaves the list before its callback runs, so its own Place later
        // finds no id to remove.
        displaced.giveWay();
        admission.outcome = Outcome::Displaced;
        admission.displacedAddress = displaced.address;
        admission.displacedLoggedIn = displaced.loggedIn;
    }
    admission.place = AddLocked(newcomer.address, newcomer.giveWay, now);
    return true;
}

void PlacesBeforeLogin::DecideAside() {
    std::unique_lock<std::mutex> lock(m_shared->lock);
    while (!m_shared->stopping || !m_shared->aside.empty() || !m_shared->pushedOut.empty()) {
        // The service stops: no newcomer aside takes a place now, nor makes a connection give way.
        if (m_shared->stopping)
            m_shared->pushedOut.splice(m_shared->pushedOut.end(), m_shared->aside);
        const std::uint64_t now = MonotonicMs();
        std::uint64_t wakeMs = UINT64_MAX;
        std::vector<std::pair<Decide, Admission>> decided;
        for (Newcomer& pushedOut : m_shared->pushedOut) {
            Admission refused;
            refused.outcome = RefusalLocked(pushedOut.address);
            decided.emplace_back(std::move(pushedOut.decide), std::move(refused));
        }
        m_shared->pushedOut.clear();
        // These are std::list iterators, so erasing one decided newcomer leaves the rest valid.
        // The order is fixed before any of them takes a place.
        for (const auto each : InTurnLocked()) {
            Admission admission;
            std::uint64_t lookAgainMs = 0;
            if (!JudgeLocked(*each, now, admission, lookAgainMs)) {
                wakeMs = std::min(wakeMs, lookAgainMs);
                continue;
            }
            decided.emplace_back(std::move(each->decide), std::move(admission));
            m_shared->aside.erase(each);
        }
        if (!decided.empty()) {
            // The callbacks run unlocked, because one that calls back into this object would
            // otherwise block on the non-recursive mutex. Afterwards everything is judged again,
            // since they may have changed the places.
            lock.unlock();
            for (auto& [decide, admission] : decided)
                decide(std::move(admission));
            decided.clear();
            lock.lock();
            continue;
        }
        // The change counter, read under the lock, lets a wait end on any NoteChangeLocked made
        // after this point.
        const std::uint64_t seen = m_shared->changes;
        auto changed = [&] { return m_shared->changes != seen; };
        if (m_shared->aside.empty()) {
            m_shared->changed.wait(lock, changed);  // nobody aside: nothing is due on the clock
            continue;
        }
        // Until a time, not for a while: the clock may have moved since `now` was read.
        const std::uint64_t until = std::max(std::min(wakeMs, now + m_rules.mostWaitMs), now + 1);
        (void)WaitUntil(lock, m_shared->changed, until, changed);
    }
}

std::uint64_t PlacesBeforeLogin::OwnLogInsEndLocked(std::uint32_t address, std::uint64_t now) const {
    if (m_rules.anyoneMayLogIn)
        return now;  // its share holds after log-in too
    std::uint64_t ends = now;
    for (const Holder& each : m_shared->oldestFirst) {
        if (each.address != address || each.loggedIn || !InTheMiddleOfItsLogIn(each, now))
            continue;
        // A connection awaiting our answer has no known end, so it gives UINT64_MAX. Otherwise the
        // latest moment among its connections mid log-in decides.
        ends = std::max(ends, each.awaitsAnswer ? UINT64_MAX : MomentEnds(each));
    }
    return ends;
}

std::uint64_t PlacesBeforeLogin::NextOpeningLocked(std::uint32_t newcomer) const {
    std::uint64_t opening = UINT64_MAX;
    for (const Holder& each : m_shared->oldestFirst) {
        if (each.address == newcomer || each.awaitsAnswer || each.transferring)
            continue;  // one that awaits our answer opens only once its session waits: a change
        if (!each.loggedIn)
            opening = std::min(opening, MomentEnds(each));
        else if (m_rules.anyoneMayLogIn)
            opening = std::min(opening, each.idleSinceMs + kFreshTurnMs);
    }
    return opening;
}

void PlacesBeforeLogin::StopWaiting() {
    std::thread deciding;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->stopping = true;
        m_shared->NoteChangeLocked();
        // The thread is moved out under the lock and joined outside it, because DecideAside needs
        // the lock to drain its lists and finish.
        deciding = std::move(m_deciding);
    }
    if (deciding.joinable())
        deciding.join();
}

std::uint32_t PlacesBeforeLogin::CountTaken() const {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return static_cast<std::uint32_t>(m_shared->oldestFirst.size());
}

std::uint32_t PlacesBeforeLogin::CountLoggedIn() const {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return static_cast<std::uint32_t>(std::count_if(m_shared->oldestFirst.begin(), m_shared->oldestFirst.end(),
                                                    [](const Holder& holder) { return holder.loggedIn; }));
}

std::uint32_t PlacesBeforeLogin::CountHeld(std::uint32_t address) const {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return CountHeldLocked(address);
}

std::uint32_t PlacesBeforeLogin::CountHeldLocked(std::uint32_t address) const {
    return static_cast<std::uint32_t>(
        std::count_if(m_shared->oldestFirst.begin(), m_shared->oldestFirst.end(),
                      [&](const Holder& holder) { return holder.address == address && CountsAgainstShare(holder); }));
}

PlacesBeforeLogin::Holders::iterator PlacesBeforeLogin::ChooseToGiveWayLocked(std::uint32_t newcomer,
                                                                              std::uint64_t now) {
    const auto silent = SilentLongestLocked(newcomer, now);
    // Silent connections that are not logged in give way first. Logged-in ones are taken only when
    // anyoneMayLogIn.
    if (silent != m_shared->oldestFirst.end() || !m_rules.anyoneMayLogIn)
        return silent;
    return MostIdleLocked(newcomer, now);
}

PlacesBeforeLogin::Holders::iterator PlacesBeforeLogin::SilentLongestLocked(std::uint32_t newcomer, std::uint64_t now) {
    Holders& holders = m_shared->oldestFirst;
    auto silentLongest = holders.end();
    for (auto each = holders.begin(); each != holders.end(); ++each) {
        if (each->loggedIn || each->address == newcomer || InTheMiddleOfItsLogIn(*each, now))
            continue;
        // The strict < keeps the oldest holder on equal silence.
        if (silentLongest == holders.end() || each->silentSinceMs < silentLongest->silentSinceMs)
            silentLongest = each;
    }
    return silentLongest;
}

PlacesBeforeLogin::Holders::iterator PlacesBeforeLogin::MostIdleLocked(std::uint32_t newcomer, std::uint64_t now) {
    Holders& holders = m_shared->oldestFirst;
    // Idle since its log-in, its last transfer or the last thing it sent, whichever came last.
    auto idleSince = [](const Holder& holder) { return std::max(holder.idleSinceMs, holder.silentSinceMs); };
    auto idlest = holders.end();
    for (auto each = holders.begin(); each != holders.end(); ++each) {
        if (!each->loggedIn || each->transferring || each->address == newcomer)
            continue;
        if (each->awaitsAnswer || now < each->idleSinceMs + kFreshTurnMs)
            continue;  // between its log-in (or a transfer) and what it came for
        // The idle time is the later of its idle and silent marks, and the longest idle holder is
        // chosen.
        if (idlest == holders.end() || idleSince(*each) < idleSince(*idlest))
            idlest = each;
    }
    return idlest;
}

PlacesBeforeLogin::Place PlacesBeforeLogin::AddLocked(std::uint32_t address, GiveWay giveWay, std::uint64_t now) {
    // Ids come from the shared counter, so a Place still finds its own holder after others are
    // erased.
    const std::uint64_t id = ++m_shared->lastId;
    Holder holder;
    holder.id = id;
    holder.address = address;
    // The silence starts with the place, which opens the fresh turn measured by MomentEnds.
    holder.silentSinceMs = now;
    holder.giveWay = std::move(giveWay);
    m_shared->oldestFirst.push_back(std::move(holder));
    return Place(m_shared, id);
}

}  // namespace platform
