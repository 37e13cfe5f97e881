// CAPCore: one console session: it logs a user in against the stored users, lists the defined
// and running shows, connects to a show (a studio of that name on some hub), attaches the
// console as a director of that studio and passes the console's buttons to that director. The
// session's director device, made at its first successful log-in, relays the director's news to
// the console.
//
// Threading and lifetime: owned by its connection's client thread, which calls every request
// operation and destroys it. Studio and director calls run on the "CApplication" thread, where
// the session waits for them. NotifyHostDied may run on another thread; it only reads the studio
// and queues one notification on the device. Until a Connect succeeds every other request is refused;
// a Connect that is refused changes nothing the session had.
#pragma once

#include "directors/ap/APCoreRequests.h"
#include "directors/ap/HDirDeviceAP2.h"
#include "foundation/RefString.h"
#include "objects/interfaces/HAppDirBase.h"
#include "objects/interfaces/HStudioBase.h"

#include <cstdint>
#include <mutex>
#include <string>

class CAPClientNotify;
class HStorageManagerBase;

class CAPCore final : public CAPCoreRequests {
public:
    // Path of the stored user records, the show definitions and the show-to-hub lists.
    static constexpr const char* kUsersPath = "Users";
    static constexpr const char* kShowDefinitionsPath = "Show Definitions";
    static constexpr const char* kShowHostsPath = "Show Hosts";
    static constexpr const char* kHostShowsPath = "Host Shows";

    // The master-user prefix is the one a user name must begin with to skip show passwords.
    explicit CAPCore(std::string masterUserPrefix);
    ~CAPCore();
    CAPCore(const CAPCore&) = delete;
    CAPCore& operator=(const CAPCore&) = delete;

    // Binds the session to its connection and number; its device is made at the first log-in.
    void Setup(CAPClientNotify* notify, int32_t session);

    [[nodiscard]] bool Connect(const char* user, const char* password) override;
    [[nodiscard]] bool EnumerateShows() override;
    [[nodiscard]] bool EnumerateHostsForShow(const char* show) override;
    [[nodiscard]] bool EnumerateShowsForHost(const char* host) override;
    [[nodiscard]] bool ConnectToShow(const char* show, const char* password, const char* host) override;
    [[nodiscard]] bool ChangeShow(const char* show, const char* password) override;
    [[nodiscard]] bool EnumerateDirectors() override;
    [[nodiscard]] bool AttachToDirector(const char* director) override;
    [[nodiscard]] bool AttachAsTalent() override;
    [[nodiscard]] bool PostBusyAllButton() override;
    [[nodiscard]] bool PostDelayDumpButton(bool down) override;
    [[nodiscard]] bool PostDialKey(int32_t key) override;
    [[nodiscard]] bool PostDropButton(int32_t column) override;
    [[nodiscard]] bool PostHoldButton(int32_t column) override;
    [[nodiscard]] bool PostLineButton(int32_t line, int32_t column) override;
    [[nodiscard]] bool PostMuteButton() override;
    [[nodiscard]] bool PostNextButton() override;
    [[nodiscard]] bool PostRecordButton() override;
    [[nodiscard]] bool PostSpeakerButton() override;
    [[nodiscard]] bool PostText(int32_t textType, int32_t line, const char* text) override;
    [[nodiscard]] bool PostTransferButton() override;
    [[nodiscard]] bool PostUpdateAll() override;

    // Records the refusal of a request other than Connect on a session that is not logged in: the
    // request's own first failure (for example "EnumerateShows: No storage manager found!" or
    // "PostLineButton: Not attached to show!").
    void RefuseNotLoggedIn(int32_t request);
    // Records the refusal of a request for which no session could be had: Connect's 1002, the
    // first failure of any other request.
    void RefuseNoSession(int32_t request);

    // Tells the console that its show is gone when the show's studio lay on that hub.
    void NotifyHostDied(uint32_t hostId);

    bool IsLoggedIn() const { return m_bLoggedIn; }
    bool IsMasterUser() const { return m_bMasterUser; }
    int32_t GetSession() const { return m_nSession; }
    int32_t GetResultCode() const { return m_nResultCode; }
    const char* GetResultText() const { return m_pResultText; }
    const HDirDeviceAP2& GetDevice() const { return m_device; }

private:
    void SetResult(int32_t code);
    // A failed log-in: Connect's n-th failure; false.
    bool RefuseLogIn(int32_t failure);
    void LeaveDirector();
    bool Attach(int32_t request, const char* director);
    // The button check of every post: a director to pass it to.
    bool CheckAttached(int32_t request);
    // Passes the button to the director when the check lets it through.
    template <class Button>
    bool PostToDirector(int32_t request, Button button);
    bool SendShowInfo();
    bool IsMasterName(const char* user) const;

    const std::string m_masterUserPrefix;
    CAPClientNotify* m_pNotify = nullptr;
    CRefString m_showPassword;
    // Written by the client thread; read by NotifyHostDied under the lock.
    mutable std::mutex m_studioLock;
    HStudioBase m_studio;      // guarded by m_studioLock
    std::string m_studioName;  // guarded by m_studioLock
    HAppDirBase m_director;
    HDirDeviceAP2 m_device;
    int32_t m_nSession = 0;
    const char* m_pResultText = "";
    int32_t m_nResultCode = 0;
    bool m_bMasterUser = false;
    bool m_bLoggedIn = false;
};

// The storage manager the sessions use: the first found among the known hubs; empty when none.
HStorageManagerBase FindStorageManager();
