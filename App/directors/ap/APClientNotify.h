// CAPClientNotify: what a console session writes back to its console: the list items of its
// requests, its show information and the notifications of its director device.
//
// Threading: the list items and the show information are written on the connection's client
// thread, the notifications on the session device's thread; an implementation serialises whole
// records. Each operation answers whether its record was written.
#pragma once

#include <cstdint>

struct DeviceNotification;

class CAPClientNotify {
public:
    virtual bool EnumerateShowsCallback(const char* show, bool hasPassword, bool active, const char* host,
                                        bool last) = 0;
    virtual bool EnumerateShowsForHostCallback(const char* show, bool last) = 0;
    virtual bool EnumerateHostsCallback(const char* host, bool last) = 0;
    virtual bool EnumerateDirectorsCallback(int32_t session, const char* director, bool talent, bool free,
                                            bool last) = 0;
    virtual bool SendShowInfo(int32_t session, int32_t lines, int32_t hybrids) = 0;
    // A notification of the session's director device; a kind a console does not show is not
    // written and counts as written.
    virtual bool SendNotification(int32_t session, const DeviceNotification& notification) = 0;

    // A notification that could not be handed to the console in time (a full queue): the
    // connection is to be shut, since its console no longer keeps up.
    virtual void NotifyFailed() = 0;

protected:
    ~CAPClientNotify() = default;
};
