// Mock bodies of the object interfaces, for the tests of the handles that forward to them.
// Each mock's constructor and destructor live in InterfaceMocks.cpp, so that its vtable and
// mocked methods are compiled once there instead of in every test that uses it.
#pragma once

#include "foundation/Message.h"
#include "objects/interfaces/AppDirBase.h"
#include "objects/interfaces/DirDeviceBase.h"
#include "objects/interfaces/LineManagerBase.h"
#include "objects/interfaces/PhoneLineBase.h"
#include "objects/interfaces/StorageManagerBase.h"
#include "objects/interfaces/StorageRecordHolder.h"
#include "objects/interfaces/StudioBase.h"

#include <gmock/gmock.h>

namespace interface_mocks {

class MockAppDir : public CAppDirBase {
public:
    MockAppDir();
    ~MockAppDir() override;
    // CMessage is taken by non-const reference, so matchers and actions see the caller's message
    // itself and can change it.
    MOCK_METHOD(void, Dispatch, (CMessage&), (override));
    MOCK_METHOD(void, DetachDirDevice, (HDirDeviceBase), (override));
    MOCK_METHOD(void, UpdateAll, (), (override));
    MOCK_METHOD(void, LineButton, (int32_t, int32_t), (override));
    MOCK_METHOD(void, HoldButton, (int32_t), (override));
    MOCK_METHOD(void, DropButton, (int32_t), (override));
    MOCK_METHOD(void, DialKey, (char), (override));
    MOCK_METHOD(void, Handset, (bool), (override));
    MOCK_METHOD(void, NextButton, (), (override));
    MOCK_METHOD(void, SpeakerButton, (), (override));
    MOCK_METHOD(void, BusyAllButton, (), (override));
    MOCK_METHOD(void, RecordButton, (), (override));
    MOCK_METHOD(void, DelayDumpButton, (bool), (override));
    MOCK_METHOD(void, TransferButton, (), (override));
    MOCK_METHOD(void, MuteButton, (), (override));
    MOCK_METHOD(void, SetModeNegated, (bool), (override));
    MOCK_METHOD(void, SetMode, (bool), (override));
    MOCK_METHOD(void, Text, (int32_t, int32_t, const char*), (override));
};

// When no action is set, GetRoute64 returns a null pointer (gmock's default for pointers), and
// GetName returns a default-constructed CRefString.
class MockDirDevice : public CDirDeviceBase {
public:
    MockDirDevice();
    ~MockDirDevice() override;
    MOCK_METHOD(void, Dispatch, (CMessage&), (override));
    MOCK_METHOD(void, Notify, (const DeviceNotification&), (override));
    MOCK_METHOD(Route64*, GetRoute64, (), (override));
    MOCK_METHOD(CRefString, GetName, (), (override));
};

// RequestSeizeLine and RequestAcceptLine are the two requests whose answers steer the caller.
// Without an action, gmock returns a default-constructed HPhoneLineBase and false, so a test that
// needs a seized line must script one.
class MockLineManager : public CLineManagerBase {
public:
    MockLineManager();
    ~MockLineManager() override;
    MOCK_METHOD(void, Dispatch, (CMessage&), (override));
    // The macro's parenthesised parameter list keeps the commas of the four parameters apart from
    // its own arguments.
    MOCK_METHOD(HPhoneLineBase, RequestSeizeLine, (const CPhoneNumber&, HStudioBase, bool, int32_t), (override));
    MOCK_METHOD(bool, RequestAcceptLine, (bool, HPhoneLineBase, HStudioBase), (override));
    MOCK_METHOD(void, RequestBusy, (const CPhoneNumber&, bool), (override));
    MOCK_METHOD(void, Bind, (CLineManagerGroup*), (override));
    MOCK_METHOD(void, BindStudio, (HStudioBase), (override));
    MOCK_METHOD(void, Unbind, (CLineManagerGroup*), (override));
    MOCK_METHOD(void, UnbindStudio, (HStudioBase), (override));
};

// GetFirstPhoneNumber and GetNextPhoneNumber take the walk position as a NumberPosition reference.
// A test that scripts a walk can set or read it with SetArgReferee<0> or Invoke. Without an
// action, both return nullptr.
class MockPhoneLine : public CPhoneLineBase {
public:
    MockPhoneLine();
    ~MockPhoneLine() override;
    MOCK_METHOD(void, Dispatch, (CMessage&), (override));
    MOCK_METHOD(Route64*, GetRoute64, (), (override));
    MOCK_METHOD(void, SetRoute64Address, (uint32_t, int32_t, int32_t, uint32_t), (override));
    MOCK_METHOD(void, Drop, (), (override));
    MOCK_METHOD(void, DialKey, (char), (override));
    MOCK_METHOD(CRefString, GetCallerId, (), (override));
    MOCK_METHOD(CPhoneNumber, GetCalledNumber, (), (override));
    MOCK_METHOD(const CPhoneNumber*, GetFirstPhoneNumber, (NumberPosition&), (override));
    MOCK_METHOD(const CPhoneNumber*, GetNextPhoneNumber, (NumberPosition&), (override));
    MOCK_METHOD(HLineManagerBase, GetLineManager, (), (override));
    MOCK_METHOD(void, SetHotlineReserved, (bool), (override));
    MOCK_METHOD(bool, IsHotlineReserved, (), (override));
    MOCK_METHOD(bool, IsCalledNumber, (const CPhoneNumber&), (override));
    MOCK_METHOD(bool, IsIdle, (), (override));
    MOCK_METHOD(bool, IsInsideLine, (), (override));
    MOCK_METHOD(bool, InUse, (), (override));
    MOCK_METHOD(void, DisconnectAudio, (), (override));
    MOCK_METHOD(void, ClearCachedInfo, (), (override));
    MOCK_METHOD(void, SetCachedCalledNumber, (const CPhoneNumber&), (override));
    MOCK_METHOD(void, SetCachedCallerId, (const char*), (override));
    MOCK_METHOD(int32_t, GetPosition, (), (override));
    MOCK_METHOD(void, SetPosition, (int32_t), (override));
    MOCK_METHOD(bool, IsIncoming, (), (override));
    MOCK_METHOD(void, ReservedOp, (uint32_t), (override));
    MOCK_METHOD(bool, IsOnHold, (), (override));
};

// Answers the same studio requests as IdleStudio, plus GetName. IdleStudio answers each one with
// nothing, whereas this mock records every call, so a test can expect it and script its answer.
class MockStudio : public CStudioBase {
public:
    MockStudio();
    ~MockStudio() override;
    MOCK_METHOD(void, Dispatch, (CMessage&), (override));
    MOCK_METHOD(int32_t, LMRingLine, (HPhoneLineBase), (override));
    MOCK_METHOD(void, LMDropLine, (HPhoneLineBase), (override));
    MOCK_METHOD(void, LMAudioReady, (HPhoneLineBase), (override));
    MOCK_METHOD(void, LMAudioClear, (HPhoneLineBase), (override));
    MOCK_METHOD(void, LMConnectLine, (HPhoneLineBase), (override));
    MOCK_METHOD(void, LMUpdateLineState, (HPhoneLineBase, uint16_t), (override));
    MOCK_METHOD(void, LMNotifyAvailableLineChange, (const CPhoneNumber&, int32_t, int32_t), (override));
    MOCK_METHOD(CRefString, GetName, (), (override));
    MOCK_METHOD(int32_t, GetPhoneNumberCount, (), (override));
    // The number comes back through the reference and the flag through the pointer, so a script
    // uses SetArgReferee<1> and SetArgPointee<2> along with a Return for the bool.
    MOCK_METHOD(bool, GetPhoneNumber, (int32_t, CPhoneNumber&, bool*), (override));
    MOCK_METHOD(int32_t, GetDirectorCount, (), (override));
    MOCK_METHOD(CRefString, GetDirectorName, (int32_t), (override));
    MOCK_METHOD(bool, DirectorHasDevice, (int32_t), (override));
    MOCK_METHOD(bool, IsDirectorProducer, (int32_t), (override));
    MOCK_METHOD(void, ClearCache, (), (override));
    MOCK_METHOD(bool, ChangeShow, (const char*, const char*), (override));
    // The five parameters are matched in order. Without an action, Attach returns a
    // default-constructed HAppDirBase.
    MOCK_METHOD(HAppDirBase, Attach, (bool, HDirDeviceBase, const char*, const char*, bool), (override));
    MOCK_METHOD(bool, HasPassword, (), (override));
    MOCK_METHOD(bool, CheckPassword, (const char*), (override));
    MOCK_METHOD(bool, IsActive, (), (override));
    MOCK_METHOD(int32_t, GetHybridCount, (), (override));
};

// Read fills the record that its third argument points at. A test scripts that with
// SetArgPointee<2> or Invoke, and gives a Return(true) for success.
class MockStorageManager : public CStorageManagerBase {
public:
    MockStorageManager();
    ~MockStorageManager() override;
    MOCK_METHOD(void, Dispatch, (CMessage&), (override));
    MOCK_METHOD(bool, Read, (const char*, const char*, CTaggedRecord*), (override));
    MOCK_METHOD(bool, Write, (const char*, const char*, const CTaggedRecord&), (override));
    MOCK_METHOD(bool, Exists, (const char*, const char*), (override));
    MOCK_METHOD(bool, Delete, (const char*, const char*), (override));
    MOCK_METHOD(bool, DeletePath, (const char*), (override));
    MOCK_METHOD(CStorageRecordHolder, EnumSubPaths, (const char*), (override));
    MOCK_METHOD(CStorageRecordHolder, EnumNestedNames, (const char*), (override));
};

// A handle that holds the only reference of a new body (its first reference adopted).
template <class Handle, class Body>
Handle Adopt(Body* body) {
    // The body arrives holding one reference, its creator's, as a new CRefCount object does. Given
    // that the handle takes a reference of its own, the count here goes from 1 to 2.
    Handle handle(body);
    // Drops the creator's reference, so the count goes from 2 back to 1 and the handle holds the
    // only one. Without this step, the mock would outlive the handle and never be destroyed.
    body->Release();
    return handle;
}

}  // namespace interface_mocks
