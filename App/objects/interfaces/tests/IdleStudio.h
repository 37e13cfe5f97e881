// IdleStudio: a studio that answers every request of the line manager and the consoles with
// nothing: no lines taken, no numbers, directors or hybrids, no password accepted. Stand-ins
// derive from it and override the few requests they care about.
#pragma once

#include "objects/interfaces/StudioBase.h"

#include <cstdint>

namespace test_objects {

class IdleStudio : public CStudioBase {
public:
    void Dispatch(CMessage&) override {}

    int32_t LMRingLine(HPhoneLineBase) override { return -1; }
    void LMDropLine(HPhoneLineBase) override {}
    void LMAudioReady(HPhoneLineBase) override {}
    void LMAudioClear(HPhoneLineBase) override {}
    void LMConnectLine(HPhoneLineBase) override {}
    void LMUpdateLineState(HPhoneLineBase, uint16_t) override {}
    void LMNotifyAvailableLineChange(const CPhoneNumber&, int32_t, int32_t) override {}
    int32_t GetPhoneNumberCount() override { return 0; }
    bool GetPhoneNumber(int32_t, CPhoneNumber&, bool*) override { return false; }
    int32_t GetDirectorCount() override { return 0; }
    CRefString GetDirectorName(int32_t) override { return CRefString(); }
    bool DirectorHasDevice(int32_t) override { return false; }
    bool IsDirectorProducer(int32_t) override { return false; }
    void ClearCache() override {}
    bool ChangeShow(const char*, const char*) override { return false; }
    HAppDirBase Attach(bool, HDirDeviceBase, const char*, const char*, bool) override { return {}; }
    bool HasPassword() override { return false; }
    bool CheckPassword(const char*) override { return false; }
    bool IsActive() override { return true; }
    int32_t GetHybridCount() override { return 0; }
};

}  // namespace test_objects
