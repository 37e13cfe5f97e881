// A studio with real directors: "Studio A" whose lines 0 to 2 show "100" over fake network lines,
// two hybrids, and a producer and a talent director, each with a recording device.
#pragma once

#include "RecordingDevice.h"

#include "calls/tests/CallsTestSupport.h"

#include "HubAudio/Hybrid.h"
#include "calls/Studio.h"
#include "directors/AppDir.h"
#include "directors/Directors.h"
#include "directors/HAppDir.h"
#include "directors/HDirDevice.h"
#include "foundation/TraceModules.h"
#include "objects/interfaces/HDirDeviceBase.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace directors_test {

using calls_test::FakeNetLine;

class DirectorFixture : public calls_test::CallsFixture {
protected:
    static constexpr int kPhoneLines = 3;

    void SetUp() override {
        CallsFixture::SetUp();
        InstallDirectors();
        for (int i = 0; i < kPhoneLines; ++i)
            phoneLines[i] = AddLine({"100"}, nets[i]);
        auto* body = new CStudio("Studio A", nullptr);
        studio = HStudio(body);
        body->Release();
        s = body;
        for (auto& hybrid : hybrids)
            hybrid = std::make_unique<CHybrid>("hybrid");
        OnPump([&] {
            for (int line = 0; line < kPhoneLines; ++line)
                s->MapNumberToLine(CPhoneNumber("100"), line, line < 2);
            for (auto& hybrid : hybrids)
                s->AddHybrid(hybrid.get());
        });
        producer = Attach(producerDevice, "producer", false);
        talent = Attach(talentDevice, "talent", true);
        lineManager->Bind(nullptr);
        lineManager->BindStudio(HStudioBase(studio));
        PoolUpdate();
        Settle();
        Calls(producerDevice);
        Calls(talentDevice);
    }
    void TearDown() override {
        // The line manager and the devices let go of the studio and the directors, so that the
        // next test starts without them.
        lineManager->UnbindStudio(HStudioBase(studio));
        Settle();
        OnPump([&] {
            for (HDirDevice* device : {&producerDevice, &talentDevice})
                if (device->IsValid())
                    (*device)->AttachAppDir(HAppDirBase());
            producer.Release();
            talent.Release();
            producerDevice.Release();
            talentDevice.Release();
            studio.Release();
        });
        CallsFixture::TearDown();
        RemoveDirectors();
    }

    // A new recording device attached to the studio as a desk console of that name.
    HAppDir Attach(HDirDevice& device, const char* name, bool isTalent) {
        auto* body = new RecordingDevice(name);
        device = HDirDevice(body);
        body->Release();
        HAppDirBase director;
        OnPump([&] { director = s->Attach(isTalent, HDirDeviceBase(device), nullptr, name, false); });
        device->AttachAppDir(director);
        const HAppDir handle(director);
        EXPECT_TRUE(handle.IsValid());
        return handle;
    }
    static RecordingDevice* Recorder(const HDirDevice& device) {
        return static_cast<RecordingDevice*>(device.GetBody());
    }
    std::vector<std::string> Calls(const HDirDevice& device) { return Recorder(device)->Take(); }

    // A call for "100" from the caller rings on the phone line.
    void RingCall(int phoneLine, const char* caller) {
        OnPump([&] { nets[phoneLine]->calling = caller; });
        Ring(phoneLines[phoneLine], nets[phoneLine], "100");
        Settle();
    }
    // Lets a button's message and what it posts in turn run.
    void Settle() {
        for (int i = 0; i < 3; ++i)
            Drain();
    }
    uint16_t StateOf(int line) {
        uint16_t state = 0;
        OnPump([&] { state = s->GetLine(line)->GetState(); });
        return state;
    }

    FakeNetLine* nets[kPhoneLines] = {};
    HPhoneLine phoneLines[kPhoneLines];
    HStudio studio;
    CStudio* s = nullptr;
    std::unique_ptr<CHybrid> hybrids[2];
    HDirDevice producerDevice;
    HDirDevice talentDevice;
    HAppDir producer;
    HAppDir talent;
};

// The studio's requests among the trace lines, in order: "HandleNext", "HandleSelectLine(16,1)",
// "UpdateLinesSpeakerToHandset" (a request that writes several lines counts once).
inline std::vector<std::string> StudioRequests(const std::vector<std::string>& lines) {
    static const std::regex request(R"(CStudio::((Handle|UpdateLines)[A-Za-z]+(\(-?\d+,-?\d+\))?))");
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        std::smatch match;
        if (!std::regex_search(line, match, request))
            continue;
        std::string name = match[1].str();
        if (name.rfind("HandleSelectLine", 0) == 0 && name.find('(') == std::string::npos)
            continue;
        if (found.empty() || found.back() != name)
            found.push_back(name);
    }
    return found;
}

// A parameterised case's name: its description with every character that is not a letter or a
// digit made '_'.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.what; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

}  // namespace directors_test
