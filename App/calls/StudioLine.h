// CStudioLine: one of the twelve line positions of a studio, the button row a console shows for
// one telephone line: its state code, the phone line that serves it, the director that holds it,
// the column (hybrid) it is routed to, and how long it has been in its present kind of state.
//
// Threading: the studio owns its lines and is their only writer, on the "CApplication" thread.
#pragma once

#include "calls/CallDirector.h"
#include "foundation/RefString.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/PhoneNumber.h"

#include <cstdint>
#include <ctime>

class Route64;

class CStudioLine {
public:
    // INVALID, index -1, not mapped, then reset.
    CStudioLine();

    const char* GetStateName() const;
    // Stores the code; true when it differs from the previous one. The state timer restarts when
    // the category changes; the states without a call let the phone line go.
    bool SetLineState(uint16_t code);
    // The state as the director sees it: the owner sees the code, the others the view of others.
    uint16_t GetLineState(const HCallDirector& director) const;
    uint16_t GetState() const { return m_nState; }
    uint32_t GetSecondsInState() const;
    // Swaps a call at air, handset or speaker with its locked form (only with a phone line).
    void ToggleLock();
    bool IsLocked() const;
    // Lets the phone line and the owner go, no column, timer restarted; the state stays.
    void Reset();
    // Routes the call's audio to the source (none disconnects it) for the director, in the
    // column, in the state given; true when the state or the column changed.
    bool ConnectAudio(Route64* source, const HCallDirector& director, int32_t column, uint16_t code, bool connect);

    bool CanMakeBusy() const { return m_bMapped && m_bCanMakeBusy && !IsLocked(); }
    void SetCanMakeBusy(bool canMakeBusy) { m_bCanMakeBusy = canMakeBusy; }
    bool IsMapped() const { return m_nState != 0 && m_bMapped; }
    void SetMappedNumber(const CPhoneNumber& number);
    const CPhoneNumber& GetMappedNumber() const { return m_mappedNumber; }
    bool HasMappedNumber(const CPhoneNumber& number) const { return m_bMapped && m_mappedNumber == number; }
    // The number is mapped, whatever the state.
    bool HasNumber() const { return m_bMapped; }
    bool IsInUse() const;
    bool IsAvailable() const { return IsMapped() && !m_phoneLine.IsValid(); }

    void SetOwner(const HCallDirector& owner) { m_owner = owner; }
    const HCallDirector& GetOwner() const { return m_owner; }
    // A new call (or none) drops the caller id held for the last.
    void SetPhoneLine(const HPhoneLineBase& line);
    const HPhoneLineBase& GetPhoneLine() const { return m_phoneLine; }
    void SetColumn(int32_t column) { m_nColumn = column; }
    int32_t GetColumn() const { return m_nColumn; }
    void SetIndex(int32_t index) { m_nIndex = index; }
    int32_t GetIndex() const { return m_nIndex; }
    void SetMovedFromAir(bool moved) { m_bMovedFromAir = moved; }
    bool WasMovedFromAir() const { return m_bMovedFromAir; }

    // The phone line's caller id and called number, copied into the line; empty without one.
    CRefString UpdateCallerId();
    // The caller id the line holds, asked of the phone line only while it holds none: on a line
    // of another hub each ask is an exchange with that hub.
    CRefString CallerId();
    CPhoneNumber UpdateCalledNumber();
    void SendDialKey(char key);
    bool CanRequestOutsideLine();

private:
    CPhoneNumber m_mappedNumber;
    CPhoneNumber m_calledNumber;
    CRefString m_callerId;
    HCallDirector m_owner;
    HPhoneLineBase m_phoneLine;
    uint16_t m_nState = 0;
    int32_t m_nColumn = -1;
    int32_t m_nIndex = -1;
    bool m_bCanMakeBusy = false;
    bool m_bMovedFromAir = false;
    bool m_bMapped = false;
    // When the state began, on the monotonic clock: the time in a state is the time elapsed, not
    // the calendar seconds begun since (a state set at x.999 s was a second old 1 ms later).
    uint64_t m_nStateStartMs = 0;
};
