// A hold or drop pressed on a console of another hub reaches its director through the director
// proxy: each column a console can press arrives as pressed, -1 (no column: every line, a
// producer's ready hold) among them, and a column no console has is refused by the director.
#include "DirectorTestSupport.h"

#include "directors/AppDirProxy.h"
#include "foundation/Trace.h"
#include "objects/proxies/tests/ProxyTestSupport.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace directors_test {
namespace {

using proxy_test::kFarHost;
using proxy_test::kLoopback;
using proxy_test::kOwnHost;

struct ColumnCase {
    const char* what;
    std::function<void(CAppDirBase&)> press;
    // The line the director's hub writes once the request has arrived.
    const char* seen;
};

// The producer director of the studio, served to proxies on this process's loopback as the
// director of the far hub.
class DirectorProxyTest : public DirectorFixture, public ::testing::WithParamInterface<ColumnCase> {
protected:
    void SetUp() override {
        DirectorFixture::SetUp();
        SetHostIdOfThisHub(kOwnHost);
        m_pPorts = std::make_unique<CServicePortMap>(8100, 4300, test_objects::FreeUdpPort());
        const uint16_t port = test_objects::FreeUdpPort();
        m_pPorts->GetService(OT_DIRECTOR, &m_helper, port);
        ASSERT_TRUE(m_pPorts->FindService(port)->IsListening());
        {
            CObjDirWriteLock directory;
            ASSERT_TRUE(directory->RegisterObj(HNetObj(producer), 0));
            directory->SetAddress(kFarHost, OT_DIRECTOR, kLoopback, port);
        }
        m_pPorts->StartServices();
        m_proxy = MakeAppDirProxy();
        m_proxy.SetHostId(kFarHost);
        m_proxy.SetIndex(HNetObj(producer).GetIndex());
    }
    void TearDown() override {
        m_proxy.Release();
        {
            CObjDirWriteLock directory;
            directory->UnregisterObj(HNetObj(producer));
        }
        // The services take the directory with them.
        m_pPorts.reset();
        SetHostIdOfThisHub(1);
        DirectorFixture::TearDown();
    }

    CAppDirBase& Proxy() { return static_cast<CAppDirBase&>(*m_proxy.GetBody()); }

    // Runs the pump until the trace holds the line (bounded: the request crosses a socket).
    bool Sees(const testing_support::TraceCapture& trace, const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (trace.Count(line) == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Settle();
        }
        return true;
    }

    proxy_test::RealProxyHelper m_helper;
    std::unique_ptr<CServicePortMap> m_pPorts;
    HNetObj m_proxy;
};

TEST_P(DirectorProxyTest, AButtonOfAnotherHubsConsoleReachesTheDirectorWithItsColumn) {
    const ColumnCase& test = GetParam();
    testing_support::TraceCapture trace({trace_modules::kStudio.number, kTraceErrorModule});
    test.press(Proxy());
    EXPECT_TRUE(Sees(trace, test.seen)) << testing::PrintToString(trace.Lines());
}

const ColumnCase kColumns[] = {
    {"hold in no column", [](CAppDirBase& d) { d.HoldButton(-1); }, "->>-CStudio::HandleHoldActive(col=-1)"},
    {"hold in the first column", [](CAppDirBase& d) { d.HoldButton(0); }, "->>-CStudio::HandleHoldActive(col=0)"},
    {"hold in the last column", [](CAppDirBase& d) { d.HoldButton(3); }, "->>-CStudio::HandleHoldActive(col=3)"},
    {"drop in no column", [](CAppDirBase& d) { d.DropButton(-1); }, "->>-CStudio::HandleDropActive(col=-1)"},
    {"hold beyond the columns", [](CAppDirBase& d) { d.HoldButton(4); },
     "CAppDir(producer)::Dispatch: Request 5002 refused: a field is out of range!"},
    {"drop before no column", [](CAppDirBase& d) { d.DropButton(-2); },
     "CAppDir(producer)::Dispatch: Request 5003 refused: a field is out of range!"},
};

INSTANTIATE_TEST_SUITE_P(Columns, DirectorProxyTest, ::testing::ValuesIn(kColumns), CaseName<ColumnCase>);

}  // namespace
}  // namespace directors_test
