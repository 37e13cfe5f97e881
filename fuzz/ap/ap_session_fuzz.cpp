// Fuzz target for the console service's request reader and handlers: the input is a run of
// frames from one console connection, read through the framed channel and handled by the
// connection's sessions against a hub with two studios. No input may crash the hub; a session
// that has not logged in must change nothing; and a button may only reach the director that the
// session's own studio attached its device to.
#include "directors/ap/APProtocol.h"
#include "directors/ap/APRecordNotify.h"
#include "directors/ap/APSessionTable.h"
#include "directors/ap/tests/APFakeHub.h"
#include "foundation/FramedChannel.h"
#include "foundation/TaggedRecord.h"
#include "fuzz/FuzzFail.h"
#include "testing/MemoryByteStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

ap_fake::SActions g_actions;
// The device of the session whose request is being handled.
HDirDeviceBase g_current;

void CheckPress(const ap_fake::FakeDirector& director) {
    if (!(director.GetDevice() == g_current))
        FuzzFail("a button reached a director that is not the session's");
}

class NullWriter final : public CAPRecordNotify {
public:
    void NotifyFailed() override {}

protected:
    bool WriteRecord(const CTaggedRecord&) override { return true; }
};

void SetUpHub() {
    if (!ap_fake::SetUpHub() ||
        !ap_fake::RegisterOnThisHub(new ap_fake::FakeStudio("Morning", g_actions, &CheckPress)) ||
        !ap_fake::RegisterOnThisHub(new ap_fake::FakeStudio("Evening", g_actions, &CheckPress)))
        FuzzFail("the hub could not be set up");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool hubReady = (SetUpHub(), true);
    static_cast<void>(hubReady);
    testing_support::MemoryByteStream stream(std::vector<uint8_t>(data, data + size));
    CFramedChannel channel;
    channel.AttachStream(&stream);
    NullWriter writer;
    auto table = std::make_unique<CAPSessionTable>(writer, SAPSessionOptions{});
    for (CTaggedRecord request; channel.ReceiveFrame(request);) {
        const int32_t slot = request.GetInt(ap::tag::SSN);
        const CAPCore* session = table->GetSession(slot);
        const bool loggedIn = session != nullptr && session->IsLoggedIn();
        g_current = session != nullptr ? HDirDeviceBase(HNetObj(session->GetDevice())) : HDirDeviceBase();
        const int studioCalls = g_actions.studioCalls;
        const int presses = g_actions.presses;
        const int32_t id = static_cast<int32_t>(request.GetId());
        if (table->Handle(request) == CAPSessionTable::Outcome::End)
            break;
        if (id != ap::REQ_CONNECT && !loggedIn &&
            (g_actions.studioCalls != studioCalls || g_actions.presses != presses))
            FuzzFail("a session that has not logged in made the hub act");
    }
    g_current.Release();
    return 0;
}
