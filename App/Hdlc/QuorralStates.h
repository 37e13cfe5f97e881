// The receive states of one device's Quorral link: the association state, which learns and
// forgets the hub and device at the far end of the cable, and the link states Probing, Linked and
// Down. CQuorralLink holds both for one device and feeds them every event.
//
// Threading: events reach a device's link from the HDLC parser thread (frames, link up and down)
// and from the poll's thread (ticks); CQuorralLink takes its own lock around each event, so the
// states see one event at a time. The link lives as long as its device and is destroyed by it.
#pragma once

#include "Hdlc/HdlcFrame.h"

#include <cstdint>
#include <memory>
#include <mutex>

class CQuorralLink;
class CQuorralPort;

// The base of every receive state; its owner is the link of one device.
class QuorralrxStateBase {
public:
    explicit QuorralrxStateBase(CQuorralLink& owner) : m_owner(owner) {}
    virtual void Enter() = 0;
    virtual void Input(uint32_t code, uint32_t host, int32_t device) = 0;
    // Leaves the state: the state object is destroyed.
    virtual void Exit() { delete this; }
    virtual ~QuorralrxStateBase() = default;

protected:
    CQuorralLink& m_owner;
};

// The association state, one per device for its whole life.
class QuorralrxState final : public QuorralrxStateBase {
public:
    using QuorralrxStateBase::QuorralrxStateBase;
    void Enter() override;
    void Input(uint32_t code, uint32_t host, int32_t device) override;

private:
    void Associate(uint32_t host, int32_t device);
};

class QuorralrxStateProbing final : public QuorralrxStateBase {
public:
    using QuorralrxStateBase::QuorralrxStateBase;
    void Enter() override;
    void Input(uint32_t code, uint32_t host, int32_t device) override;
};

class QuorralrxStateLinked final : public QuorralrxStateBase {
public:
    using QuorralrxStateBase::QuorralrxStateBase;
    void Enter() override {}
    void Input(uint32_t code, uint32_t host, int32_t device) override;
};

class QuorralrxStateDown final : public QuorralrxStateBase {
public:
    using QuorralrxStateBase::QuorralrxStateBase;
    void Enter() override {}
    void Input(uint32_t code, uint32_t host, int32_t device) override;
};

// The link states' names, for what a console or a test shows.
enum class QuorralLinkState { kProbing, kLinked, kDown };

class CQuorralLink {
public:
    // Enters the association state (clearing the association) and the Probing state, which
    // sends the first probe.
    explicit CQuorralLink(CQuorralPort& port);
    ~CQuorralLink();
    CQuorralLink(const CQuorralLink&) = delete;
    CQuorralLink& operator=(const CQuorralLink&) = delete;

    // Gives an event to the link state, then (except a poll tick) to the association state.
    void Deliver(uint32_t code, uint32_t host = 0, int32_t device = -1);
    QuorralLinkState GetState() const;

    // For the states, under the link's lock:
    CQuorralPort& GetPort() { return m_port; }
    // Sends a link message with this hub's host id and the device's index.
    void SendLinkMessage(uint32_t code);
    // Makes a new state of the kind current, exits the old one and enters the new.
    template <class State>
    void ChangeTo() {
        QuorralrxStateBase* old = m_pLinkState;
        m_pLinkState = new State(*this);
        m_state = StateOf(static_cast<State*>(nullptr));
        old->Exit();
        m_pLinkState->Enter();
    }

private:
    static QuorralLinkState StateOf(QuorralrxStateProbing*) { return QuorralLinkState::kProbing; }
    static QuorralLinkState StateOf(QuorralrxStateLinked*) { return QuorralLinkState::kLinked; }
    static QuorralLinkState StateOf(QuorralrxStateDown*) { return QuorralLinkState::kDown; }

    CQuorralPort& m_port;
    mutable std::recursive_mutex m_lock;
    // Guarded by m_lock:
    QuorralrxStateBase* m_pAssociation = nullptr;
    QuorralrxStateBase* m_pLinkState = nullptr;
    QuorralLinkState m_state = QuorralLinkState::kProbing;
};
