// CAPRecordNotify: the console messages of CAPClientNotify built as records and handed to one
// writer, which sends them over the connection (or, in tests, keeps them).
#pragma once

#include "directors/ap/APClientNotify.h"

class CTaggedRecord;

class CAPRecordNotify : public CAPClientNotify {
public:
    bool EnumerateShowsCallback(const char* show, bool hasPassword, bool active, const char* host, bool last) override;
    bool EnumerateShowsForHostCallback(const char* show, bool last) override;
    bool EnumerateHostsCallback(const char* host, bool last) override;
    bool EnumerateDirectorsCallback(int32_t session, const char* director, bool talent, bool free, bool last) override;
    bool SendShowInfo(int32_t session, int32_t lines, int32_t hybrids) override;
    bool SendMode(int32_t session, bool talent) override;
    bool SendShowChange(int32_t session, const char* newShow, const char* oldShow) override;
    bool SendRecord(int32_t session, int32_t on) override;
    bool SendBusyAll(int32_t session, bool on) override;
    bool SendTransfer(int32_t session, bool on) override;
    bool SendMute(int32_t session, bool on) override;
    bool SendRingMute(int32_t session, bool on) override;
    bool SendDelayDump(int32_t session, bool on) override;
    bool SendHandset(int32_t session, bool on) override;
    bool SendSpeaker(int32_t session, bool on) override;
    bool SendLineState(int32_t session, int32_t line, int32_t column, int32_t state, int32_t time) override;
    bool SendSeizeLine(int32_t session, int32_t line, int32_t column) override;
    bool SendRingLine(int32_t session, const char* callerId, int32_t line) override;
    bool SendDropLine(int32_t session, const char* callerId, int32_t line) override;
    bool SendAnswerLine(int32_t session, const char* callerId, int32_t line, int32_t column) override;
    bool SendSelectLine(int32_t session, const char* callerId, int32_t line, int32_t column) override;
    bool SendDialKey(int32_t session, char key) override;
    bool SendText(int32_t session, int32_t textType, const char* text, int32_t line) override;

    // Sends a finished record (a reply); true when it went out.
    bool Write(const CTaggedRecord& record) { return WriteRecord(record); }

protected:
    ~CAPRecordNotify() = default;

    // Sends one finished record; true when it went out.
    virtual bool WriteRecord(const CTaggedRecord& record) = 0;

private:
    bool SendFlag(int32_t id, int32_t session, int32_t on);
    bool SendCallerLine(int32_t id, int32_t session, const char* callerId, int32_t line, const int32_t* column);
};
