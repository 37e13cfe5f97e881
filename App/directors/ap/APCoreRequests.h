// CAPCoreRequests: the operations a console session carries out for the requests of its console;
// each answers true on success and leaves its result code and text in the session.
#pragma once

#include <cstdint>

class CAPCoreRequests {
public:
    virtual bool Connect(const char* user, const char* password) = 0;
    virtual bool EnumerateShows() = 0;
    virtual bool EnumerateHostsForShow(const char* show) = 0;
    virtual bool EnumerateShowsForHost(const char* host) = 0;
    virtual bool ConnectToShow(const char* show, const char* password, const char* host) = 0;
    virtual bool ChangeShow(const char* show, const char* password) = 0;
    virtual bool EnumerateDirectors() = 0;
    virtual bool AttachToDirector(const char* director) = 0;
    virtual bool AttachAsTalent() = 0;
    virtual bool PostBusyAllButton() = 0;
    virtual bool PostDelayDumpButton(bool down) = 0;
    virtual bool PostDialKey(int32_t key) = 0;
    virtual bool PostDropButton(int32_t column) = 0;
    virtual bool PostHoldButton(int32_t column) = 0;
    virtual bool PostLineButton(int32_t line, int32_t column) = 0;
    virtual bool PostMuteButton() = 0;
    virtual bool PostNextButton() = 0;
    virtual bool PostRecordButton() = 0;
    virtual bool PostSpeakerButton() = 0;
    virtual bool PostText(int32_t textType, int32_t line, const char* text) = 0;
    virtual bool PostTransferButton() = 0;
    virtual bool PostUpdateAll() = 0;

protected:
    ~CAPCoreRequests() = default;
};
