// CAPSessionTable: a connection's sessions and the handling of its requests.
#include "directors/ap/APSessionTable.h"

#include "directors/ap/APProtocol.h"
#include "directors/ap/APRecordNotify.h"
#include "foundation/TaggedRecord.h"
#include "foundation/Trace.h"

#include <atomic>
#include <iterator>
#include <new>
#include <utility>

TRACE_MODULE_OF(trace_modules::kApClientThread);

using namespace ap;

namespace {

// The sessions of every connection of the hub.
std::atomic<uint32_t> g_nSessions{0};

// Takes one of the hub's sessions; false when all are taken.
bool ReserveSession(uint32_t most) {
    // This is a compare-and-swap loop. When the exchange fails, compare_exchange_weak reloads
    // count, so the limit check repeats with the fresh value. For example, with most = 2, two
    // threads that both read 1 race: one raises the count to 2, and the other reloads 2 and
    // returns false.
    uint32_t count = g_nSessions.load();
    do {
        if (count >= most)
            return false;
    } while (!g_nSessions.compare_exchange_weak(count, count + 1));
    return true;
}

// This is a shorthand for the string fields that the operations pass to the session.
const char* Text(const CTaggedRecord& record, uint32_t tag) { return record.GetString(tag); }

// A request's session operation, called with the fields it reads from the request; false when it
// failed, with the failure's code and text left in the session.
using Operation = bool (*)(CAPCore& session, const CTaggedRecord& record);

// Pairs a request id with the session call that carries it out.
struct SRequestOperation {
    int32_t request;
    Operation operation;
};

// The operations in the order of the request ids.
constexpr SRequestOperation kOperations[] = {
    {REQ_CONNECT,
     [](CAPCore& session, const CTaggedRecord& record) {
         return session.Connect(Text(record, tag::USER), Text(record, tag::PASS));
     }},
    {REQ_ENUMERATE_SHOWS, [](CAPCore& session, const CTaggedRecord&) { return session.EnumerateShows(); }},
    {REQ_ENUMERATE_HOSTS_FOR_SHOW,
     [](CAPCore& session, const CTaggedRecord& record) {
         return session.EnumerateHostsForShow(Text(record, tag::SHOW));
     }},
    {REQ_CHANGE_SHOW,
     [](CAPCore& session, const CTaggedRecord& record) {
         return session.ChangeShow(Text(record, tag::SHOW), Text(record, tag::PASS));
     }},
    {REQ_CONNECT_TO_SHOW,
     [](CAPCore& session, const CTaggedRecord& record) {
         return session.ConnectToShow(Text(record, tag::SHOW), Text(record, tag::PASS), Text(record, tag::HOST));
     }},
    {REQ_ENUMERATE_DIRECTORS, [](CAPCore& session, const CTaggedRecord&) { return session.EnumerateDirectors(); }},
    {REQ_ATTACH_TO_DIRECTOR,
     [](CAPCore& session, const CTaggedRecord& record) { return session.AttachToDirector(Text(record, tag::DNAM)); }},
    {REQ_ATTACH_AS_TALENT, [](CAPCore& session, const CTaggedRecord&) { return session.AttachAsTalent(); }},
    {REQ_BUSY_ALL_BUTTON, [](CAPCore& session, const CTaggedRecord&) { return session.PostBusyAllButton(); }},
    {REQ_DELAY_DUMP_BUTTON,
     [](CAPCore& session, const CTaggedRecord& record) {
         // Only the low byte of DOWN counts: 0x100 reads as released, and 0x101 as pressed.
         return session.PostDelayDumpButton((record.GetInt(tag::DOWN) & 0xFF) != 0);
     }},
    {REQ_DIAL_KEY,
     [](CAPCore& session, const CTaggedRecord& record) { return session.PostDialKey(record.GetInt(tag::KEY)); }},
    {REQ_DROP_BUTTON,
     [](CAPCore& session, const CTaggedRecord& record) { return session.PostDropButton(record.GetInt(tag::COL)); }},
    {REQ_HOLD_BUTTON,
     [](CAPCore& session, const CTaggedRecord& record) { return session.PostHoldButton(record.GetInt(tag::COL)); }},
    {REQ_LINE_BUTTON,
     [](CAPCore& session, const CTaggedRecord& record) {
         return session.PostLineButton(record.GetInt(tag::LINE), record.GetInt(tag::COL));
     }},
    {REQ_MUTE_BUTTON, [](CAPCore& session, const CTaggedRecord&) { return session.PostMuteButton(); }},
    {REQ_NEXT_BUTTON, [](CAPCore& session, const CTaggedRecord&) { return session.PostNextButton(); }},
    {REQ_RECORD_BUTTON, [](CAPCore& session, const CTaggedRecord&) { return session.PostRecordButton(); }},
    {REQ_SPEAKER_BUTTON, [](CAPCore& session, const CTaggedRecord&) { return session.PostSpeakerButton(); }},
    {REQ_POST_TEXT,
     [](CAPCore& session, const CTaggedRecord& record) {
         return session.PostText(record.GetInt(tag::TTYP), record.GetInt(tag::LINE), Text(record, tag::TEXT));
     }},
    {REQ_TRANSFER_BUTTON, [](CAPCore& session, const CTaggedRecord&) { return session.PostTransferButton(); }},
    {REQ_UPDATE_ALL, [](CAPCore& session, const CTaggedRecord&) { return session.PostUpdateAll(); }},
    {REQ_ENUMERATE_SHOWS_FOR_HOST,
     [](CAPCore& session, const CTaggedRecord& record) {
         return session.EnumerateShowsForHost(Text(record, tag::HOST));
     }},
};
// Together with the order check below, this lets OperationOf index kOperations directly by request
// id.
static_assert(std::size(kOperations) == kRequestCount, "every request has its operation");

constexpr bool InRequestOrder() {
    for (int32_t i = 0; i < kRequestCount; ++i) {
        if (kOperations[i].request != i)
            return false;
    }
    return true;
}
// This is checked at compile time, so a table entry out of place fails the build.
static_assert(InRequestOrder(), "the operations are listed in the order of the request ids");

// The operation of the request, or null for an id no console sends.
Operation OperationOf(int32_t request) {
    // Ids outside the table get a null operation instead of an out-of-range read.
    if (request < 0 || request >= kRequestCount)
        return nullptr;
    return kOperations[request].operation;
}

}  // namespace

CAPSessionTable::CAPSessionTable(CAPRecordNotify& writer, SAPSessionOptions options, CAPPacing* pacing)
    : m_writer(writer), m_options(std::move(options)), m_pPacing(pacing) {}

CAPSessionTable::~CAPSessionTable() {
    // Dropping every slot gives each held session back to the hub-wide count.
    for (int32_t slot = 0; slot < kSessionSlots; ++slot)
        DropSession(slot);
}

void CAPSessionTable::DropSession(int32_t slot) {
    std::unique_ptr<CAPCore> session;
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        // The session is moved out under the lock and destroyed after the lock is released. The
        // CAPCore destructor therefore never runs while m_slotLock is held.
        session = std::move(m_sessions[static_cast<size_t>(slot)]);
    }
    if (session == nullptr)
        return;
    TRACE_INFO("APCliThread::dtor: Destroy session %d\n", slot);
    session.reset();
    // The count drops only when a session actually existed, which keeps it equal to the number of
    // live sessions.
    g_nSessions.fetch_sub(1);
}

uint32_t CAPSessionTable::CountAllSessions() { return g_nSessions.load(); }

CAPCore* CAPSessionTable::GetSession(int32_t slot) const {
    // The range check comes before locking, so a bad slot never indexes the array.
    if (slot < 0 || slot >= kSessionSlots)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_slotLock);
    return m_sessions[static_cast<size_t>(slot)].get();
}

CAPCore* CAPSessionTable::TakeSession(int32_t slot) {
    CAPCore* existing = GetSession(slot);
    if (existing != nullptr)
        return existing;
    // The hub-wide place is reserved before the session is built. If all places are taken, nothing
    // is allocated.
    if (!ReserveSession(m_options.maxSessions))
        return nullptr;
    TRACE_INFO("APCliThread::Driver: Create session %d\n", slot);
    auto session = std::unique_ptr<CAPCore>(new (std::nothrow) CAPCore(m_options.masterUserPrefix));
    if (session == nullptr) {
        // A failed allocation gives the reservation back, so the count still matches the live
        // sessions.
        g_nSessions.fetch_sub(1);
        return nullptr;
    }
    // Setup runs before the session is published in its slot, so NotifyHostDied never meets a
    // session that has not been set up.
    session->Setup(&m_writer, slot);
    std::lock_guard<std::mutex> lock(m_slotLock);
    m_sessions[static_cast<size_t>(slot)] = std::move(session);
    return m_sessions[static_cast<size_t>(slot)].get();
}

CAPSessionTable::Outcome CAPSessionTable::Handle(const CTaggedRecord& request) {
    const int32_t id = static_cast<int32_t>(request.GetId());
    // The ignored id is read past without any answer.
    if (id == kIgnoredRequestId)
        return Outcome::Continue;
    // An id outside the request range ends the connection.
    if (id < 0 || id >= kRequestCount)
        return Outcome::End;
    const int32_t slot = request.GetInt(tag::SSN);
    // A bad session number is answered with a session-0 reply, and the connection goes on unless
    // that write fails.
    if (slot < 0 || slot >= kSessionSlots) {
        CTaggedRecord reply;
        if (!MakeReply(reply, 0, kBadSessionCode, kBadSessionText) || !m_writer.Write(reply))
            return Outcome::End;
        return Outcome::Continue;
    }
    // Any request but a log-in on an empty slot is refused without taking a hub session.
    if (id != REQ_CONNECT && GetSession(slot) == nullptr)
        return Refuse(slot, id, false);
    // For a log-in, this may reserve a new hub session. For other requests, the session already
    // exists and is simply returned.
    CAPCore* session = TakeSession(slot);
    if (session == nullptr)
        return Refuse(slot, id, true);
    if (id == REQ_CONNECT)
        LogIn(*session, request);
    else
        Pace(*session, id, request);
    // Once set, m_bLoggedIn stays true, even after that session is later dropped.
    if (session->IsLoggedIn())
        m_bLoggedIn = true;
    // The answer is written before the drop, because the reply reads the session's result code and
    // text.
    const bool answered = Answer(*session, id);
    if (!session->IsLoggedIn())
        DropSession(slot);
    return answered ? Outcome::Continue : Outcome::End;
}

CAPSessionTable::Outcome CAPSessionTable::Refuse(int32_t slot, int32_t request, bool noSession) {
    // The refusal session has no writer, so it only fills in the code and text that Answer sends.
    // It never counts against the hub's sessions.
    CAPCore refusal(m_options.masterUserPrefix);
    refusal.Setup(nullptr, slot);
    if (noSession)
        refusal.RefuseNoSession(request);
    else
        refusal.RefuseNotLoggedIn(request);
    return Answer(refusal, request) ? Outcome::Continue : Outcome::End;
}

void CAPSessionTable::LogIn(CAPCore& session, const CTaggedRecord& record) {
    // Pacing waits before the log-in is carried out, so a slowed address is delayed even when its
    // password is right.
    if (m_pPacing != nullptr)
        m_pPacing->HoldBackLogIn();
    Carry(session, REQ_CONNECT, record);
    if (m_pPacing == nullptr)
        return;
    const int32_t code = session.GetResultCode();
    if (code == SuccessCode(REQ_CONNECT))
        return m_pPacing->NoteLoggedIn();
    // Only these two failure codes are counted as refused log-ins. Any other failure leaves the
    // pacing untouched.
    if (code == FailureCode(REQ_CONNECT, 2) || code == FailureCode(REQ_CONNECT, 3))
        m_pPacing->NoteRefusedLogIn();
}

void CAPSessionTable::Pace(CAPCore& session, int32_t request, const CTaggedRecord& record) {
    // Text is the only request other than a log-in that is paced.
    if (request == REQ_POST_TEXT && m_pPacing != nullptr)
        m_pPacing->HoldBackText();
    Carry(session, request, record);
}

void CAPSessionTable::Carry(CAPCore& session, int32_t request, const CTaggedRecord& record) {
    const Operation operation = OperationOf(request);
    // A success returns quietly, and only a failure is traced.
    if (operation == nullptr || operation(session, record))
        return;
    TRACE_INFO("APCliThread::Driver: Session %d: %s failed: %d %s\n", session.GetSession(), RequestName(request),
               session.GetResultCode(), session.GetResultText());
}

bool CAPSessionTable::Answer(const CAPCore& session, int32_t request) {
    // A log-in also gets the connect answer, flagged with its success, before the common reply.
    if (request == REQ_CONNECT) {
        CTaggedRecord answer;
        if (!MakeConnectAnswer(answer, session.GetResultCode() == SuccessCode(REQ_CONNECT)) || !m_writer.Write(answer))
            return false;
    }
    CTaggedRecord reply;
    // The reply carries the session's own number, taken from GetSession.
    return MakeReply(reply, session.GetSession(), session.GetResultCode(), session.GetResultText()) &&
           m_writer.Write(reply);
}

void CAPSessionTable::NotifyHostDied(uint32_t hostId) {
    // The lock is held for the whole loop, so no slot can change during the calls. DropSession
    // destroys its session only after releasing this lock.
    std::lock_guard<std::mutex> lock(m_slotLock);
    for (int32_t slot = 0; slot < kSessionSlots; ++slot) {
        CAPCore* session = m_sessions[static_cast<size_t>(slot)].get();
        if (session == nullptr)
            continue;
        TRACE_INFO("Calling NotifyHostDied for client %d\n", slot);
        session->NotifyHostDied(hostId);
    }
}
