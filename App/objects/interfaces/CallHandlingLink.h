// CCallHandlingLink: what the object model asks of the hub's call handling, which sits in a layer
// above it: the application pump ("CApplication") that carries object binds and host updates, and
// the hub's line manager with its group, to which the proxy helpers bind lines and studios.
//
// Threading and lifetime: call handling installs its link with SetCallHandlingLink once its
// application object exists, and removes it (null) before that object goes; removal waits until
// no call through the link is in progress. Callers reach the link only through
// CCallHandlingAccess, for as long as the access object lives; they may hold the directory lock
// while they do, so an implementation must never take the directory lock. The posting operations
// may be called from any thread; the line-manager operations are called on the application pump.
#pragma once

#include "objects/directory/HNetObj.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/HStudioBase.h"

#include <cstdint>

class CHostEndpoint;
class CLineManagerGroup;
class CMsgTarget;

class CCallHandlingLink {
public:
    // Posts a bind (flag 1) or unbind (flag 0) of the object to the target on the application pump.
    virtual void PostLMBind(CMsgTarget* target, const HNetObj& object, uint8_t flag) = 0;
    // Posts a host that is new or announced a new configuration to the target on the application
    // pump; the endpoint is its configuration service.
    virtual void PostUpdateHost(CMsgTarget* target, uint32_t hostId, const CHostEndpoint& endpoint,
                                uint32_t version) = 0;

    // Whether the hub has its line manager.
    virtual bool HasLineManager() = 0;
    // The hub's line manager group, or null when it has none.
    virtual CLineManagerGroup* GetLineManagerGroup() = 0;
    // Hand a line or a studio to the hub's line manager; nothing when it has none.
    virtual void BindPhoneLine(const HPhoneLineBase& line) = 0;
    virtual void UnbindPhoneLine(const HPhoneLineBase& line) = 0;
    virtual void BindStudio(const HStudioBase& studio) = 0;
    virtual void UnbindStudio(const HStudioBase& studio) = 0;
    // A host whose requests had failed (marked mostly dead, so that nothing more was sent to it)
    // is heard again: what the line manager told its studios meanwhile was lost, and it tells
    // them again. Nothing where there is no line manager.
    virtual void PostHostHeardAgain(uint32_t /*hostId*/) {}

protected:
    ~CCallHandlingLink() = default;
};

// Installs the link, or removes it with null. Returns once no call through the previous link is
// in progress.
void SetCallHandlingLink(CCallHandlingLink* link);

// Holds the installed link (or none) while it lives. Holders must not take the directory lock.
class CCallHandlingAccess {
public:
    CCallHandlingAccess();
    ~CCallHandlingAccess();
    CCallHandlingAccess(const CCallHandlingAccess&) = delete;
    CCallHandlingAccess& operator=(const CCallHandlingAccess&) = delete;

    // False when no link is installed (the hub has no application object).
    explicit operator bool() const { return m_pLink != nullptr; }
    CCallHandlingLink* operator->() const { return m_pLink; }

private:
    CCallHandlingLink* m_pLink;
};
