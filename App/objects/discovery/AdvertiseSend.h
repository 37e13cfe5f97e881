// CAdvertiseSend: the thread "CAdvertiseSend", which broadcasts this hub's advertisement once per
// interval so that the other hubs on the network learn of it and of its configuration changes.
// Asked to announce this hub for a request of a hub not heard, it sends at once only when no
// advertisement has left within the interval (its first above all): however many such requests
// come, this hub advertises once an interval. Asked for a host just heard new or restarted (which
// cannot have heard the advertisements this hub sent before it ran), it sends at once unless it
// did so for a host heard within the interval: however many hosts appear, at most one more an
// interval.
//
// Threading and lifetime: created by the host discovery at start-up and started with the services;
// Enable and AdvertiseNow may be called from any thread. Shutdown (from another thread) stops the
// loop, wakes its wait and joins the thread; the destructor does so when the owner has not. The
// packet and the socket are used under m_sendLock.
#pragma once

#include "foundation/AppThread.h"
#include "foundation/RepeatedFailure.h"
#include "foundation/TickTimer.h"
#include "objects/discovery/AdvertisementPacket.h"
#include "objects/net/InetAddr.h"
#include "objects/net/InetSocket.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class CAdvertiseSend final : public CAppThread {
public:
    static constexpr uint32_t kBroadcastAddress = 0xFFFFFFFF;
    // The first advertisement leaves after a random delay in this range plus one interval.
    static constexpr uint32_t kMinStartDelayMs = 100;
    static constexpr uint32_t kMaxStartDelayMs = 1000;

    // Reads the host id, the configuration number and the configuration-service port (which must
    // be registered). Advertisements go to the destination address (host order) on the port.
    CAdvertiseSend(uint16_t advertisePort, uint32_t intervalMs, uint32_t destinationAddress = kBroadcastAddress);
    ~CAdvertiseSend() override;

    // Lets the thread send; set at construction already.
    void Enable() { m_bEnabled = true; }
    // Stops the loop, wakes its wait and waits for the thread to end.
    void Shutdown();

    // Sends one advertisement with the current configuration number and steps the sequence; a
    // zero host id suppresses it. The thread's own work, callable before it starts.
    void SendAdvertisement();

    // Announces this hub, for a host just heard new or restarted, which does not know it yet:
    // sends an advertisement unless one asked for so left within the interval. Asked before the
    // thread's start delay has run out, the first advertisement leaves right after the delay
    // rather than one interval later.
    void AdvertiseNow();
    // Announces this hub to a hub that asked it something before this hub heard of it (it knew
    // this hub's previous run and waits for an answer): sends an advertisement unless one left
    // within the interval, also during the start delay, since the asking hub's answer to it is
    // what lets this hub learn it and answer.
    void AdvertiseForRequest();
    // Called once, on the thread that sent it, when this hub's first advertisement has left (set
    // before Start).
    void SetOnFirstAdvertisement(std::function<void()> announced) { m_onFirst = std::move(announced); }

    // The sequence number the next advertisement carries.
    uint32_t GetNextSequence() const;
    // The longest time this hub went without an advertisement leaving since the last call: between
    // two that left, or since the last that left (since the sender was made, before the first).
    // Starts the next measure. Any thread.
    uint32_t TakeLongestGap();

protected:
    uint32_t Run() override;

private:
    // Waits the time or until Shutdown; false once the thread is to end.
    bool Pause(uint32_t milliseconds);
    // Whether an advertisement was asked for during the start delay, which has now run out; the
    // interval runs from here.
    bool EndStartDelay();
    // The time until the next advertisement is due, one interval after the last.
    uint32_t MsUntilDue();
    // Sends the advertisement due (when sending is enabled), unless one asked for left since.
    void SendDue();
    // Who asks for an advertisement at once.
    enum class Asker { HostHeard, Request };
    // Sends an advertisement asked for, traced with `why`; one asked for a host heard during the
    // start delay leaves right after it.
    void SendAsked(Asker asker, const char* why);
    // Whether an advertisement asked for may leave now: the thread runs, sending is enabled and
    // none left within the interval that makes this one needless (m_sendLock held).
    [[nodiscard]] bool MaySendAskedLocked(Asker asker);
    // Whether the interval has run out since the last advertisement (m_sendLock held).
    [[nodiscard]] bool IsDueLocked();
    // What became of an advertisement sent.
    enum class Sent { Failed, Left, FirstLeft };
    // Sends one advertisement under m_sendLock.
    Sent SendLocked();
    // Notes that an advertisement left (m_sendLock held).
    Sent LeftLocked();
    // Tells whoever waits for it that the first advertisement has left (no lock held).
    void Announced(Sent sent);

    mutable std::mutex m_sendLock;
    AdvertisementPacket m_packet;
    std::atomic<bool> m_bEnabled{true};
    InetSocket m_socket;
    CInetAddr m_destination;
    platform::Event m_wake{platform::EventReset::kManual, false};
    CRepeatedFailure m_sendFailure;
    bool m_bDelaying = true;  // until the start delay has run out
    bool m_bAskedEarly = false;
    bool m_bTried = false;  // an advertisement has been sent or tried
    bool m_bSentForHost = false;
    CTickTimer m_sinceForHost;  // since the last advertisement asked for a host heard
    bool m_bSentAny = false;
    // Since the last advertisement that left (or since the sender was made), and the longest time
    // between two that left since the last TakeLongestGap.
    CTickTimer m_sinceSent;
    uint32_t m_longestGapMs = 0;
    // Since the last advertisement (sent or failed) or the end of the start delay; the next is due
    // one interval after it.
    CTickTimer m_sinceLast;
    std::function<void()> m_onFirst;
};
