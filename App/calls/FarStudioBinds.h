// CFarStudioBinds: the numbers of other hubs' studios, which the line manager needs to bind them,
// asked off the "CApplication" pump. The workers of a TAskAgain ask the far studio at once,
// then every period until it answers or the studio is forgotten (it was unbound: it left the
// directory, or its hub died), and posts the studio to the line manager as MSG_FAR_STUDIO_NUMBERS;
// the pump then binds it with the numbers that came back. A far hub that does not answer, or
// acknowledges and never answers, costs the pump nothing, other hubs' studios nothing, and one
// worker one wait a period.
//
// Threading and lifetime: owned by the line manager. Ask, Forget, TakeNumbers, IsWaiting and
// GetWaitingCount run on the application pump; the far asks run on the asking workers, which
// post through the application. Each ask of a studio has a serial of its own, so that what an
// ask under way brings back after its studio was forgotten (and maybe asked again) is dropped:
// what is kept is bounded by the studios waiting. Stop runs once the pump has stopped
// (DestroyApplication): it ends the asking threads, after the asks under way, and forgets every
// studio.
#pragma once

#include "foundation/AskAgain.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/interfaces/PhoneNumber.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One number a studio shows, and whether a call to it may not be made busy.
struct StudioNumber {
    CPhoneNumber number;
    bool cannotMakeBusy = false;
};

// The first count numbers of the studio, through its handle or a far studio's proxy (from the
// numbers it last answered).
template <class Studio>
std::vector<StudioNumber> ReadStudioNumbers(Studio& studio, int32_t count) {
    std::vector<StudioNumber> numbers;
    for (int32_t i = 0; i < count; ++i) {
        StudioNumber each;
        if (studio.GetPhoneNumber(i, each.number, &each.cannotMakeBusy))
            numbers.push_back(each);
    }
    return numbers;
}

class CFarStudioBinds final {
public:
    static constexpr uint32_t kPeriodMs = 1000;

    CFarStudioBinds();
    CFarStudioBinds(const CFarStudioBinds&) = delete;
    CFarStudioBinds& operator=(const CFarStudioBinds&) = delete;

    // The far studio's numbers are asked at once, then every period until they come back;
    // nothing when the studio waits already.
    void Ask(const HStudioBase& studio);
    // The studio waits no more; an answer under way is dropped.
    void Forget(const HStudioBase& studio);
    // The numbers that came back for a waiting studio, which then waits no more; nothing for a
    // studio forgotten since.
    std::optional<std::vector<StudioNumber>> TakeNumbers(const HStudioBase& studio);
    bool IsWaiting(const HStudioBase& studio) const;
    size_t GetWaitingCount() const;
    void Stop();

private:
    // One ask of a far studio: an ask of the same studio after it was forgotten is another.
    struct FarAsk {
        HStudioBase studio;
        uint64_t serial = 0;
        bool operator==(const FarAsk& other) const = default;
    };
    // A studio asked and not yet bound, and the numbers its ask brought back.
    struct Waiting {
        HStudioBase studio;  // held, so that no other studio takes the address while it waits
        uint64_t serial = 0;
        std::optional<std::vector<StudioNumber>> numbers;
    };
    using Asking = TAskAgain<FarAsk>;

    std::unique_ptr<Asking> MakeAsking();
    // On a worker: true when the far studio answered with its numbers, kept for the ask that
    // still waits, dropped for one forgotten since.
    bool AskFar(const FarAsk& ask);

    mutable std::mutex m_lock;
    std::map<const CNetObj*, Waiting> m_waiting;  // guarded by m_lock
    uint64_t m_nLastSerial = 0;                   // on the pump
    std::unique_ptr<Asking> m_pAsking;
};
