// A director that records what its studio tells it, and a fixture with one studio bound to the
// line manager, its lines over fake network lines and its two hybrids.
#pragma once

#include "ButtonlessDirector.h"
#include "CallsTestSupport.h"

#include "HubAudio/Hybrid.h"
#include "calls/CallDirector.h"
#include "calls/HubLineManagerGroup.h"
#include "calls/LineState.h"
#include "calls/Studio.h"
#include "calls/StudioLine.h"
#include "objects/interfaces/DirDeviceBase.h"

#include <cstdio>
#include <memory>

namespace calls_test {

// A director with the role, state and connect target the test gives it. It records the
// notifications as "ring 3", "state 3 0 0x0301", "drop 3", "select 3 0", "seize 3 0", and
// connects a line to its own device as the console's director does.
class RecordingDirector : public ButtonlessDirector {
public:
    RecordingDirector(CStudio* studio, const char* name, bool talent)
        : m_pStudio(studio), m_name(name), m_bTalent(talent) {}

    void DetachDirDevice(HDirDeviceBase) override { calls.push_back("detach"); }

    bool IsTalent() const override { return m_bTalent; }
    int32_t GetState() const override { return state; }
    int32_t GetConnectTarget() override { return target; }
    CRefString GetName() const override { return CRefString(m_name.c_str()); }
    bool IsFree() const override { return false; }
    bool AttachDirDevice(HDirDeviceBase) override { return true; }
    void SetSeizedLine(int32_t line) override { seizedLine = line; }
    // The line goes to the handset or the speaker, locked when it was.
    void ConnectLine(CStudioLine& line) override {
        const bool handset = target == CONNECT_HANDSET;
        const uint16_t code = handset ? (line.IsLocked() ? LINE_STATE_HANDSET_LOCKED : LINE_STATE_HANDSET)
                                      : (line.IsLocked() ? LINE_STATE_SPEAKER_LOCKED : LINE_STATE_SPEAKER);
        const HCallDirector self(static_cast<CCallDirectorBase*>(this));
        if (line.ConnectAudio(DeviceRoute(), self, 0, code, true))
            m_pStudio->UpdateCallDirectorLine(self, line.GetIndex());
    }
    void DelayDump(bool on) override { calls.push_back(std::string("delaydump ") + (on ? "1" : "0")); }
    void PostText(int32_t, int32_t line, const char* text) override {
        calls.push_back("text " + std::to_string(line) + " " + text);
    }
    void RingLine(const char*, int32_t line) override { calls.push_back("ring " + std::to_string(line)); }
    void AnswerLine(const char* callerId, int32_t line, int32_t) override {
        calls.push_back("answer " + std::to_string(line) + " " + callerId);
    }
    void LineState(int32_t line, int32_t column, uint16_t code, uint32_t) override {
        char text[48];
        std::snprintf(text, sizeof text, "state %d %d 0x%04X", line, column, code);
        calls.push_back(text);
    }
    void DropLine(const char*, int32_t line) override { calls.push_back("drop " + std::to_string(line)); }
    void SelectLine(const char*, int32_t line, int32_t column) override {
        calls.push_back("select " + std::to_string(line) + " " + std::to_string(column));
    }
    void SeizeLine(int32_t line, int32_t column) override {
        calls.push_back("seize " + std::to_string(line) + " " + std::to_string(column));
    }
    void SetBusyAll(bool on) override { calls.push_back(std::string("busyall ") + (on ? "1" : "0")); }

    Route64* DeviceRoute() { return reinterpret_cast<Route64*>(&m_device); }

    int32_t state = 0;
    int32_t target = CONNECT_SPEAKER;
    int32_t seizedLine = -1;
    std::vector<std::string> calls;

private:
    CStudio* m_pStudio;
    std::string m_name;
    bool m_bTalent;
    int m_device = 0;
};

// A console device that shows nothing.
class NullDevice : public CDirDeviceBase {
public:
    void Dispatch(CMessage&) override {}
    void Notify(const DeviceNotification&) override {}
    Route64* GetRoute64() override { return nullptr; }
    CRefString GetName() override { return CRefString("device"); }
};

// The factory the studio makes its directors with in these tests.
inline HCallDirector MakeRecordingDirector(CStudio& studio, HDirDeviceBase, const char* name, bool talent, bool) {
    auto* director = new RecordingDirector(&studio, name != nullptr ? name : "standalone", talent);
    HCallDirector handle(static_cast<CCallDirectorBase*>(director));
    director->Release();
    return handle;
}

// The application, the line manager, a studio "Studio A" whose lines 0 to 2 show "100" (lines 0
// and 1 can be made busy, line 2 cannot) with phone lines enough for each, two hybrids, a
// producer and a talent.
class StudioFixture : public CallsFixture {
protected:
    static constexpr int kPhoneLines = 3;

    void SetUp() override {
        CallsFixture::SetUp();
        SetDirectorFactory(&MakeRecordingDirector);
        auto* device = new NullDevice();
        m_device = HDirDeviceBase(static_cast<CDirDeviceBase*>(device));
        device->Release();
        for (int i = 0; i < kPhoneLines; ++i)
            phoneLines[i] = AddLine({"100"}, nets[i]);
        auto* body = new CStudio("Studio A", nullptr);
        studio = HStudio(body);
        body->Release();
        s = body;
        for (auto& hybrid : hybrids)
            hybrid = std::make_unique<CHybrid>("hybrid");
        OnPump([&] {
            s->MapNumberToLine(CPhoneNumber("100"), 0, true);
            s->MapNumberToLine(CPhoneNumber("100"), 1, true);
            s->MapNumberToLine(CPhoneNumber("100"), 2, false);
            s->AddHybrid(hybrids[0].get());
            s->AddHybrid(hybrids[1].get());
        });
        producer = AddDirector("producer", false);
        talent = AddDirector("talent", true);
        lineManager->Bind(nullptr);
        lineManager->BindStudio(HStudioBase(studio));
        PoolUpdate();
        OnPump([&] {
            ClearCalls();
            for (FakeNetLine* net : nets)
                net->ops.clear();
        });
    }
    void TearDown() override {
        lineManager->UnbindStudio(HStudioBase(studio));
        OnPump([&] {
            m_directorHandles.clear();
            studio.Release();
        });
        CallsFixture::TearDown();
        SetDirectorFactory(nullptr);
    }

    // A director attached as a desk console with its own name.
    RecordingDirector* AddDirector(const char* name, bool isTalent) {
        HAppDirBase director;
        OnPump([&] { director = s->Attach(isTalent, HDirDeviceBase(m_device), nullptr, name, false); });
        const HCallDirector handle(director);
        EXPECT_TRUE(handle.IsValid());
        m_directorHandles.push_back(handle);
        return static_cast<RecordingDirector*>(handle.GetBody());
    }
    HCallDirector Handle(RecordingDirector* director) {
        return HCallDirector(static_cast<CCallDirectorBase*>(director));
    }
    void ClearCalls() {
        for (const HCallDirector& director : m_directorHandles)
            static_cast<RecordingDirector*>(director.GetBody())->calls.clear();
    }
    // A call for "100" rings on the phone line and takes the studio line the studio finds.
    void RingCall(int phoneLine) { Ring(phoneLines[phoneLine], nets[phoneLine], "100"); }
    uint16_t StateOf(int line) { return s->GetLine(line)->GetState(); }

    FakeNetLine* nets[kPhoneLines] = {};
    HPhoneLine phoneLines[kPhoneLines];
    HStudio studio;
    CStudio* s = nullptr;
    std::unique_ptr<CHybrid> hybrids[2];
    RecordingDirector* producer = nullptr;
    RecordingDirector* talent = nullptr;

private:
    HDirDeviceBase m_device;
    std::vector<HCallDirector> m_directorHandles;
};

}  // namespace calls_test
