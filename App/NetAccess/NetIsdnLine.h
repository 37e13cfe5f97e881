// CNetIsdnLine: the network line of one B-channel of a board port. It turns
// the phone-line layer's requests (answer, reject, alert, hang up, place a
// call) into commands to the board, keeps the call's numbers, references and
// cause, and applies the entry actions of each new line state.
//
// Threading: the operations and the setters of the port's event dispatcher
// run with the port's lock held (the operations take it themselves), so a
// line changes on one thread at a time; events are reported with the lock held.
#pragma once

#include "NetAccess/NetLine.h"

#include <atomic>
#include <cstdint>

class CIsdnPort;

// The sizes of the line's number fields, with their NUL.
inline constexpr std::size_t kLineCallingNumberSize = 31;
inline constexpr std::size_t kLineCalledNumberSize = 32;
// The longest number the line operations accept.
inline constexpr std::size_t kMaxLineNumberLength = 30;

class CNetIsdnLine : public CNetLine {
public:
    // The line of bchan on port, the index-th line of the port (its base L4
    // reference); not yet set up (state 1 is stored by the port).
    CNetIsdnLine(CIsdnPort* port, std::uint16_t bchan, std::int32_t index);

    const char* GetCalledNumber() const override { return m_calledNumber; }
    const char* GetCallingNumber() const override { return m_callingNumber; }
    std::int32_t GetLineType() const override { return 0x10003; }
    std::int32_t GetLastCause() const override { return m_cause; }
    void StoreValue(std::int32_t value) override { m_storedValue = value; }
    std::int32_t ReadValue() const override { return m_readValue; }

    std::int32_t call(const char* called, const char* calling) override;
    std::int32_t accept(std::int32_t mode) override;
    std::int32_t disconnect() override;
    std::int32_t busyout(std::uint8_t flag) override;
    std::int32_t suspend() override;
    std::int32_t prepare(const char* text) override;

    // Moves the line to a new state: nothing for the current state or 0;
    // otherwise the entry actions, then the state-change event.
    void SetState(std::int32_t state);

    // Set-up by the port: the line is ready for its first state.
    void SetUp(std::int32_t pcm);

    // Setters of the port's event dispatcher.
    void SetCallRef(std::int32_t callRef) { m_callRef = callRef; }
    void SetL4Ref(std::int32_t l4Ref) { m_l4Ref = l4Ref; }
    void SetActive(bool active) { m_bActive = active ? 1 : 0; }
    void SetCause(std::int32_t cause) { m_cause = cause; }
    // An incoming call: its references, flags and numbers (each cut to its field).
    void SetIncomingCall(std::int32_t callRef, const char* calling, const char* called);

    std::uint16_t GetBchan() const { return m_bchan; }
    std::int32_t GetCallRef() const { return m_callRef; }
    std::int32_t GetL4Ref() const { return m_l4Ref; }
    bool IsActive() const { return m_bActive != 0; }
    std::uint8_t GetBusyOut() const { return m_bBusyOut; }
    CIsdnPort* GetPort() const { return m_pPort; }

protected:
    // Places the call with the stored numbers; the caller holds the port lock.
    std::int32_t PlaceCall();
    // The state-9 action of the ISDN line: clear the call.
    std::int32_t ClearCall();
    std::uint16_t Ref(std::int32_t value) const { return static_cast<std::uint16_t>(value); }

    char m_callingNumber[kLineCallingNumberSize] = {};
    char m_calledNumber[kLineCalledNumberSize] = {};

private:
    // Reports B-channel available once while it is pending.
    void Announce(std::int32_t previous, std::int32_t next);

    const std::uint16_t m_bchan;
    std::int32_t m_readValue = 3;
    std::int32_t m_storedValue = 0;
    std::uint8_t m_bBusyOut = 0;
    std::uint8_t m_bBAvailablePending = 1;
    std::int32_t m_l4Ref = 0;
    const std::int32_t m_baseL4Ref;
    std::int32_t m_callRef = 0;
    std::int32_t m_cause = -1;
    CIsdnPort* const m_pPort;
    std::atomic<std::uint8_t> m_bActive{0};
};

// Copies text into a field of size bytes (NUL included); false, leaving the
// field as it was, when text does not fit.
[[nodiscard]] bool CopyNumber(char* field, std::size_t size, const char* text);
