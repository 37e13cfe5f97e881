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
    // The console message of the notification's row, its fields in the row's console order.
    bool SendNotification(int32_t session, const DeviceNotification& notification) override;

    // Sends a finished record (a reply); true when it went out.
    bool Write(const CTaggedRecord& record) { return WriteRecord(record); }

protected:
    ~CAPRecordNotify() = default;

    // Sends one finished record; true when it went out.
    virtual bool WriteRecord(const CTaggedRecord& record) = 0;
};
