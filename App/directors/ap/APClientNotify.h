// CAPClientNotify: what a console session writes back to its console: the list items of its
// requests, its show information and the notifications of its director device.
//
// Threading: the list items and the show information are written on the connection's client
// thread, the notifications on the session device's thread; an implementation serialises whole
// records. Each operation answers whether its record was written.
#pragma once

#include <cstdint>

class CAPClientNotify {
public:
    virtual bool EnumerateShowsCallback(const char* show, bool hasPassword, bool active, const char* host,
                                        bool last) = 0;
    virtual bool EnumerateShowsForHostCallback(const char* show, bool last) = 0;
    virtual bool EnumerateHostsCallback(const char* host, bool last) = 0;
    virtual bool EnumerateDirectorsCallback(int32_t session, const char* director, bool talent, bool free,
                                            bool last) = 0;
    virtual bool SendShowInfo(int32_t session, int32_t lines, int32_t hybrids) = 0;
    virtual bool SendMode(int32_t session, bool talent) = 0;
    virtual bool SendShowChange(int32_t session, const char* newShow, const char* oldShow) = 0;
    virtual bool SendRecord(int32_t session, int32_t on) = 0;
    virtual bool SendBusyAll(int32_t session, bool on) = 0;
    virtual bool SendTransfer(int32_t session, bool on) = 0;
    virtual bool SendMute(int32_t session, bool on) = 0;
    virtual bool SendRingMute(int32_t session, bool on) = 0;
    virtual bool SendDelayDump(int32_t session, bool on) = 0;
    virtual bool SendHandset(int32_t session, bool on) = 0;
    virtual bool SendSpeaker(int32_t session, bool on) = 0;
    virtual bool SendLineState(int32_t session, int32_t line, int32_t column, int32_t state, int32_t time) = 0;
    virtual bool SendSeizeLine(int32_t session, int32_t line, int32_t column) = 0;
    virtual bool SendRingLine(int32_t session, const char* callerId, int32_t line) = 0;
    virtual bool SendDropLine(int32_t session, const char* callerId, int32_t line) = 0;
    virtual bool SendAnswerLine(int32_t session, const char* callerId, int32_t line, int32_t column) = 0;
    virtual bool SendSelectLine(int32_t session, const char* callerId, int32_t line, int32_t column) = 0;
    virtual bool SendDialKey(int32_t session, char key) = 0;
    virtual bool SendText(int32_t session, int32_t textType, const char* text, int32_t line) = 0;

    // A notification that could not be handed to the console in time (a full queue): the
    // connection is to be shut, since its console no longer keeps up.
    virtual void NotifyFailed() = 0;

protected:
    ~CAPClientNotify() = default;
};
