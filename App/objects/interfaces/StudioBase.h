// CStudioBase: the interface of a studio, local or the proxy of another hub's.
#pragma once

#include "foundation/RefString.h"
#include "objects/directory/NetObj.h"
#include "objects/interfaces/HAppDirBase.h"
#include "objects/interfaces/HDirDeviceBase.h"
#include "objects/interfaces/HPhoneLineBase.h"

#include <cstdint>

class CPhoneNumber;

// Texts are returned as copies, since a proxy answers them from caches that several threads
// may use.
class CStudioBase : public CNetObj {
public:
    static constexpr const char* kClassName = "CStudioBase";

    CStudioBase() : CNetObj(OT_STUDIO) {}

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CNetObj::IsKindOf(name); }

    virtual int32_t LMRingLine(HPhoneLineBase line) = 0;
    virtual void LMDropLine(HPhoneLineBase line) = 0;
    virtual void LMAudioReady(HPhoneLineBase line) = 0;
    virtual void LMAudioClear(HPhoneLineBase line) = 0;
    virtual void LMConnectLine(HPhoneLineBase line) = 0;
    // The state is a studio line state code: the state in the high byte, category bits in the low.
    virtual void LMUpdateLineState(HPhoneLineBase line, uint16_t state) = 0;
    virtual void LMNotifyAvailableLineChange(const CPhoneNumber& number, int32_t available, int32_t used) = 0;
    virtual CRefString GetName() = 0;
    virtual int32_t GetPhoneNumberCount() = 0;
    // Fills the index-th number and, when asked for, its hotline flag.
    virtual bool GetPhoneNumber(int32_t index, CPhoneNumber& number, bool* hotline) = 0;
    virtual int32_t GetDirectorCount() = 0;
    virtual CRefString GetDirectorName(int32_t index) = 0;
    virtual bool DirectorHasDevice(int32_t index) = 0;
    virtual bool IsDirectorProducer(int32_t index) = 0;
    virtual void ClearCache() = 0;
    virtual bool ChangeShow(const char* show, const char* password) = 0;
    virtual HAppDirBase Attach(bool talent, HDirDeviceBase device, const char* password, const char* directorName,
                               bool ap) = 0;
    virtual bool HasPassword() = 0;
    virtual bool CheckPassword(const char* password) = 0;
    virtual bool IsActive() = 0;
    virtual int32_t GetHybridCount() = 0;
};
