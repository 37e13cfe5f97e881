// CDirPeerHub: one hub of the two-hub director tests. It serves a logging director device at index
// 1, whose route is (this hub, device 5, channel 7); on "attach" it runs the application pump and
// a studio whose producer director drives the peer hub's device through a device proxy, and the
// tool's commands act on that studio and director.
//
// Threading: built, driven and destroyed on the main thread; studio and director work runs on the
// "CApplication" pump (the hub waits for it); the device logs on the service thread.
#pragma once

#include "directors/HAppDir.h"
#include "objects/directory/HNetObj.h"
#include "objects/interfaces/HStudio.h"
#include "testing/peers/PeerHub.h"

#include <cstdint>
#include <functional>
#include <string>

class CDirPeerHub : public CPeerHub {
public:
    explicit CDirPeerHub(const PeerOptions& options);
    ~CDirPeerHub() override;

    // The requests the device has received since the last call, "; " between them.
    std::string TakeRequests();
    // Makes the studio and its producer on the peer's device: "attached NAME" with the name the
    // director took from the far device, or "attach failed".
    std::string Attach();
    bool IsAttached() const { return m_director.IsValid(); }
    // The director's device proxy's route: "route HOST/DEVICE/CHANNEL" or "route none".
    std::string Route();
    // Sets the studio line's state (a ringing line also sends the caller id).
    void LineState(int32_t line, uint16_t state);
    void Handset(bool up);
    void Text(int32_t textType, int32_t line, const char* text);
    void ShowChange(const char* newShow, const char* oldShow);
    void DialKey(char key);

private:
    // Runs the function on the pump and waits for it.
    void OnPump(const std::function<void()>& function);

    const uint32_t m_nPeerId;
    HNetObj m_device;
    HNetObj m_peerDevice;
    HStudio m_studio;
    HAppDir m_director;
};
