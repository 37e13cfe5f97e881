// CAPSessionTable: the 128 session slots of one console connection and the handling of each
// request read from it: the session-number check, the log-in gate, the call of the session's
// operation and the answer written back.
//
// Only a log-in request takes a session before a log-in succeeds, and a session that is not
// logged in after its request is not kept: a connection that has not logged in holds none of the
// hub's sessions. Until a log-in succeeds on a session number, its other requests are refused
// with their own first failure; a refused log-in on a session that has logged in keeps it.
//
// Threading and lifetime: owned by the connection's client thread, which calls Handle and
// destroys the table (and with it every session). NotifyHostDied may be called from the thread
// that reports a hub change while Handle runs; the slot table is guarded for it.
#pragma once

#include "directors/ap/APCore.h"
#include "directors/ap/APProtocol.h"
#include "directors/ap/APSettings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CAPRecordNotify;
class CTaggedRecord;

// How a connection paces its requests: the log-in requests, so that an address that keeps failing
// is slowed, and the texts, so that a console that sends them too fast is slowed.
class CAPPacing {
public:
    // Called before a log-in request is carried out; waits while the address is slowed.
    virtual void HoldBackLogIn() = 0;
    // Called before a text is carried out; waits while the connection sends texts too fast.
    virtual void HoldBackText() = 0;
    // A log-in request was refused (an unknown user or a wrong password).
    virtual void NoteRefusedLogIn() = 0;
    // A log-in request succeeded.
    virtual void NoteLoggedIn() = 0;

protected:
    ~CAPPacing() = default;
};

struct SAPSessionOptions {
    // Users whose names begin with this text skip the show passwords.
    std::string masterUserPrefix = kDefaultMasterUserPrefix;
    // The most sessions of all connections together.
    uint32_t maxSessions = kDefaultAPMaxSessions;
};

class CAPSessionTable {
public:
    enum class Outcome : uint8_t {
        Continue,  // the request was handled (or skipped); read the next one
        End,       // the connection must end: a bad request id or an answer that was not written
    };

    // pacing: none paces nothing.
    CAPSessionTable(CAPRecordNotify& writer, SAPSessionOptions options, CAPPacing* pacing = nullptr);
    ~CAPSessionTable();
    CAPSessionTable(const CAPSessionTable&) = delete;
    CAPSessionTable& operator=(const CAPSessionTable&) = delete;

    Outcome Handle(const CTaggedRecord& request);
    // Passes the news of a hub gone to every session, in slot order.
    void NotifyHostDied(uint32_t hostId);
    // Whether one of the sessions has logged in.
    bool HasLoggedIn() const { return m_bLoggedIn; }
    // The session of the slot, or null.
    CAPCore* GetSession(int32_t slot) const;

    // The sessions of all connections now.
    static uint32_t CountAllSessions();

private:
    // The session of the slot, made when the slot is empty; null when no session can be had.
    CAPCore* TakeSession(int32_t slot);
    // Gives the session of the slot back to the hub.
    void DropSession(int32_t slot);
    // Answers a request with a refusal from a session made for it alone.
    Outcome Refuse(int32_t slot, int32_t request, bool noSession);
    // Carries out a log-in request.
    void LogIn(CAPCore& session, const CTaggedRecord& record);
    // Carries out a request other than a log-in, a text once its pace allows.
    void Pace(CAPCore& session, int32_t request, const CTaggedRecord& record);
    // Reads the request's fields and calls its session operation; a failure is traced with the
    // request, the session and the failure's code and text, which the answer carries to the console.
    static void Carry(CAPCore& session, int32_t request, const CTaggedRecord& record);
    // The answer of a handled request: its items were written by the session; then the connect
    // answer for a Connect, then the reply.
    bool Answer(const CAPCore& session, int32_t request);

    CAPRecordNotify& m_writer;
    const SAPSessionOptions m_options;
    CAPPacing* const m_pPacing;
    mutable std::mutex m_slotLock;
    std::array<std::unique_ptr<CAPCore>, ap::kSessionSlots> m_sessions;  // slots written under m_slotLock
    bool m_bLoggedIn = false;
};
