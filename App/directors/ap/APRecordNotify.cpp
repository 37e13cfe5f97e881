// The console messages built as records, field by field in protocol order.
#include "directors/ap/APRecordNotify.h"

#include "directors/ap/APProtocol.h"
#include "foundation/TaggedRecord.h"

using namespace ap;

namespace {

// A list item carries no session number.
void StartItem(CTaggedRecord& record, int32_t id) { record.SetId(static_cast<uint32_t>(id)); }

}  // namespace

bool CAPRecordNotify::EnumerateShowsCallback(const char* show, bool hasPassword, bool active, const char* host,
                                             bool last) {
    CTaggedRecord record;
    StartItem(record, MSG_SHOW_ITEM);
    if (!record.SetString(tag::SHOW, show))
        return false;
    record.SetInt(tag::PASS, hasPassword ? 1 : 0);
    record.SetInt(tag::ACTV, active ? 1 : 0);
    if (!record.SetString(tag::HOST, host))
        return false;
    record.SetInt(tag::LAST, last ? 1 : 0);
    return WriteRecord(record);
}

bool CAPRecordNotify::EnumerateShowsForHostCallback(const char* show, bool last) {
    CTaggedRecord record;
    StartItem(record, MSG_HOST_SHOW_ITEM);
    if (!record.SetString(tag::SHOW, show))
        return false;
    record.SetInt(tag::LAST, last ? 1 : 0);
    return WriteRecord(record);
}

bool CAPRecordNotify::EnumerateHostsCallback(const char* host, bool last) {
    CTaggedRecord record;
    StartItem(record, MSG_HOST_ITEM);
    if (!record.SetString(tag::HOST, host))
        return false;
    record.SetInt(tag::LAST, last ? 1 : 0);
    return WriteRecord(record);
}

bool CAPRecordNotify::EnumerateDirectorsCallback(int32_t session, const char* director, bool talent, bool free,
                                                 bool last) {
    CTaggedRecord record;
    StartMessage(record, MSG_DIRECTOR_ITEM, session);
    if (!record.SetString(tag::DNAM, director))
        return false;
    record.SetInt(tag::TLNT, talent ? 1 : 0);
    record.SetInt(tag::FREE, free ? 1 : 0);
    record.SetInt(tag::LAST, last ? 1 : 0);
    return WriteRecord(record);
}

bool CAPRecordNotify::SendShowInfo(int32_t session, int32_t lines, int32_t hybrids) {
    CTaggedRecord record;
    StartMessage(record, MSG_SHOW_INFO, session);
    record.SetInt(tag::NLIN, lines);
    record.SetInt(tag::NHYB, hybrids);
    return WriteRecord(record);
}

bool CAPRecordNotify::SendMode(int32_t session, bool talent) {
    CTaggedRecord record;
    StartMessage(record, MSG_MODE, session);
    record.SetInt(tag::TLNT, talent ? 1 : 0);
    return WriteRecord(record);
}

bool CAPRecordNotify::SendShowChange(int32_t session, const char* newShow, const char* oldShow) {
    CTaggedRecord record;
    StartMessage(record, MSG_SHOW_CHANGE, session);
    if (!record.SetString(tag::NEWS, newShow) || !record.SetString(tag::OLDS, oldShow))
        return false;
    return WriteRecord(record);
}

bool CAPRecordNotify::SendRecord(int32_t session, int32_t on) { return SendFlag(MSG_RECORD, session, on); }
bool CAPRecordNotify::SendBusyAll(int32_t session, bool on) { return SendFlag(MSG_BUSY_ALL, session, on); }
bool CAPRecordNotify::SendTransfer(int32_t session, bool on) { return SendFlag(MSG_TRANSFER, session, on); }
bool CAPRecordNotify::SendMute(int32_t session, bool on) { return SendFlag(MSG_MUTE, session, on); }
bool CAPRecordNotify::SendRingMute(int32_t session, bool on) { return SendFlag(MSG_RING_MUTE, session, on); }
bool CAPRecordNotify::SendDelayDump(int32_t session, bool on) { return SendFlag(MSG_DELAY_DUMP, session, on); }
bool CAPRecordNotify::SendHandset(int32_t session, bool on) { return SendFlag(MSG_HANDSET, session, on); }
bool CAPRecordNotify::SendSpeaker(int32_t session, bool on) { return SendFlag(MSG_SPEAKER, session, on); }

bool CAPRecordNotify::SendLineState(int32_t session, int32_t line, int32_t column, int32_t state, int32_t time) {
    CTaggedRecord record;
    StartMessage(record, MSG_LINE_STATE, session);
    record.SetInt(tag::LINE, line);
    record.SetInt(tag::COL, column);
    record.SetInt(tag::STAT, state);
    record.SetInt(tag::TIME, time);
    return WriteRecord(record);
}

bool CAPRecordNotify::SendSeizeLine(int32_t session, int32_t line, int32_t column) {
    CTaggedRecord record;
    StartMessage(record, MSG_SEIZE_LINE, session);
    record.SetInt(tag::LINE, line);
    record.SetInt(tag::COL, column);
    return WriteRecord(record);
}

bool CAPRecordNotify::SendRingLine(int32_t session, const char* callerId, int32_t line) {
    return SendCallerLine(MSG_RING_LINE, session, callerId, line, nullptr);
}

bool CAPRecordNotify::SendDropLine(int32_t session, const char* callerId, int32_t line) {
    return SendCallerLine(MSG_DROP_LINE, session, callerId, line, nullptr);
}

bool CAPRecordNotify::SendAnswerLine(int32_t session, const char* callerId, int32_t line, int32_t column) {
    return SendCallerLine(MSG_ANSWER_LINE, session, callerId, line, &column);
}

bool CAPRecordNotify::SendSelectLine(int32_t session, const char* callerId, int32_t line, int32_t column) {
    return SendCallerLine(MSG_SELECT_LINE, session, callerId, line, &column);
}

bool CAPRecordNotify::SendDialKey(int32_t session, char key) {
    CTaggedRecord record;
    StartMessage(record, MSG_DIAL_KEY, session);
    // The character travels sign-extended from its 8 bits.
    record.SetInt(tag::KEY, static_cast<int32_t>(static_cast<signed char>(key)));
    return WriteRecord(record);
}

bool CAPRecordNotify::SendText(int32_t session, int32_t textType, const char* text, int32_t line) {
    CTaggedRecord record;
    StartMessage(record, MSG_TEXT, session);
    record.SetInt(tag::TTYP, textType);
    if (!record.SetString(tag::TEXT, text))
        return false;
    record.SetInt(tag::LINE, line);
    return WriteRecord(record);
}

bool CAPRecordNotify::SendFlag(int32_t id, int32_t session, int32_t on) {
    CTaggedRecord record;
    StartMessage(record, id, session);
    record.SetInt(tag::ON, on);
    return WriteRecord(record);
}

bool CAPRecordNotify::SendCallerLine(int32_t id, int32_t session, const char* callerId, int32_t line,
                                     const int32_t* column) {
    CTaggedRecord record;
    StartMessage(record, id, session);
    if (!record.SetString(tag::CLID, callerId))
        return false;
    record.SetInt(tag::LINE, line);
    if (column != nullptr)
        record.SetInt(tag::COL, *column);
    return WriteRecord(record);
}
