// CAPCoreRequests: the operations a console session carries out for the requests of its console;
// each answers true on success and leaves its result code and text in the session.
#pragma once

#include <cstdint>

// Every operation is pure virtual, so the concrete session supplies each one. The interface hands
// back only true or false, and callers read the code and text from the session after each call.
class CAPCoreRequests {
public:
    [[nodiscard]] virtual bool Connect(const char* user, const char* password) = 0;
    [[nodiscard]] virtual bool EnumerateShows() = 0;
    [[nodiscard]] virtual bool EnumerateHostsForShow(const char* show) = 0;
    [[nodiscard]] virtual bool EnumerateShowsForHost(const char* host) = 0;
    // The show is looked up only among the studios of the hub named host. A null show or host
    // therefore finds nothing.
    [[nodiscard]] virtual bool ConnectToShow(const char* show, const char* password, const char* host) = 0;
    [[nodiscard]] virtual bool ChangeShow(const char* show, const char* password) = 0;
    [[nodiscard]] virtual bool EnumerateDirectors() = 0;
    [[nodiscard]] virtual bool AttachToDirector(const char* director) = 0;
    [[nodiscard]] virtual bool AttachAsTalent() = 0;
    [[nodiscard]] virtual bool PostBusyAllButton() = 0;
    [[nodiscard]] virtual bool PostDelayDumpButton(bool down) = 0;
    [[nodiscard]] virtual bool PostDialKey(int32_t key) = 0;
    [[nodiscard]] virtual bool PostDropButton(int32_t column) = 0;
    [[nodiscard]] virtual bool PostHoldButton(int32_t column) = 0;
    [[nodiscard]] virtual bool PostLineButton(int32_t line, int32_t column) = 0;
    [[nodiscard]] virtual bool PostMuteButton() = 0;
    [[nodiscard]] virtual bool PostNextButton() = 0;
    [[nodiscard]] virtual bool PostRecordButton() = 0;
    [[nodiscard]] virtual bool PostSpeakerButton() = 0;
    [[nodiscard]] virtual bool PostText(int32_t textType, int32_t line, const char* text) = 0;
    [[nodiscard]] virtual bool PostTransferButton() = 0;
    [[nodiscard]] virtual bool PostUpdateAll() = 0;

protected:
    // The destructor is protected and non-virtual, so nothing can destroy a session through a
    // CAPCoreRequests pointer. The owner must hold and delete the concrete type.
    ~CAPCoreRequests() = default;
};
