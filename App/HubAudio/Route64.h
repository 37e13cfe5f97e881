// Audio endpoints: CNodeObject (an address with the device that owns it), CAudioPort (the
// abstract endpoint) and Route64, the 64 kbit/s endpoint that network lines, hybrids, Varix
// channels and the proxies of remote lines and devices are made of.
//
// Threading: an endpoint is changed only on the audio system thread (AudioSysThread); other
// threads post connects and disconnects to it. Its owner (a device, a studio, a phone line)
// creates and destroys it; destroying an endpoint takes it out of its connections first, so its
// partners never keep a pointer to it.
#pragma once

#include "objects/interfaces/NodeAddress.h"

#include <cstdint>

class CVarix;
class Connect64;

// A node address with the device object that owns the endpoint (the CVarix of a Varix channel
// endpoint, null otherwise).
class CNodeObject : public NodeAddress {
public:
    CVarix* GetOwner() const { return m_pOwner; }
    void SetOwner(CVarix* owner) { m_pOwner = owner; }
    // Replaces the address alone, keeping the owner.
    void SetNodeAddress(const NodeAddress& address) { NodeAddress::operator=(address); }

private:
    CVarix* m_pOwner = nullptr;
};

// How an endpoint may be shared. A shared endpoint (flag A) or a hybrid (flag B) may belong to
// a connection of more than two members; a plain endpoint is in at most one connection.
enum class EndpointMode : uint8_t {
    kShared = 0,  // flag A
    kPlain = 1,   // neither flag
    kHybrid = 2,  // flag B
};

// The abstract audio endpoint.
class CAudioPort : public CNodeObject {
public:
    virtual bool IsFlagA() const = 0;
    virtual bool IsFlagB() const = 0;
    virtual Connect64* GetLocalLeg() const = 0;
    virtual Connect64* GetRemoteLeg() const = 0;
    virtual void SetLocalLeg(Connect64* leg) = 0;
    virtual void SetRemoteLeg(Connect64* leg) = 0;
};

// The concrete endpoint: an optional PCM stream code of its own and links to at most one local
// and one remote connection leg.
class Route64 : public CAudioPort {
public:
    // No PCM stream of its own.
    static constexpr int32_t kNoPcm = -1;
    // Set in the PCM code of a Varix channel; bits 16-23 then tell the Varix card.
    static constexpr int32_t kVarixPcmBit = 0x10000000;

    explicit Route64(EndpointMode mode);

    NodeAddress GetNodeAddress() const override { return NodeAddress(*this); }
    // Leaves every connection the endpoint is in and every registry that holds it.
    ~Route64() override;
    bool IsFlagA() const override { return m_bFlagA != 0; }
    bool IsFlagB() const override { return m_bFlagB != 0; }
    Connect64* GetLocalLeg() const override { return m_pLocalLeg; }
    Connect64* GetRemoteLeg() const override { return m_pRemoteLeg; }
    void SetLocalLeg(Connect64* leg) override { m_pLocalLeg = leg; }
    void SetRemoteLeg(Connect64* leg) override { m_pRemoteLeg = leg; }
    // Joins this endpoint and `other` in a leg: a local leg when both are on one hub, a remote
    // leg otherwise. A plain `other` first leaves whatever it was connected to, and a plain
    // endpoint leaves its old leg of that kind. False only for a null or the same endpoint.
    virtual bool Connect(Route64* other);
    // Moves this endpoint's connection to `other`; kept for the devices that still ask for it.
    virtual bool TransferTo(Route64* other);
    // Leaves the remote leg, then the local leg.
    virtual void Disconnect();
    virtual int32_t GetPcm() const { return m_nPcm; }

    void SetPcm(int32_t pcm) { m_nPcm = pcm; }
    // True when the PCM code is that of a Varix channel.
    bool IsVarixChannel() const { return m_nPcm != kNoPcm && (m_nPcm & kVarixPcmBit) != 0; }

protected:
    // Leaves both legs without calling the overridable Disconnect; for destructors.
    void LeaveLegs();

private:
    // The link of the given kind.
    Connect64* LegOfKind(bool local) const { return local ? m_pLocalLeg : m_pRemoteLeg; }
    // A new empty leg of the kind, stored in this endpoint's link.
    Connect64* MakeLeg(bool local);

    int32_t m_nPcm = kNoPcm;
    const uint8_t m_bFlagA;
    const uint8_t m_bFlagB;
    Connect64* m_pLocalLeg = nullptr;
    Connect64* m_pRemoteLeg = nullptr;
};
