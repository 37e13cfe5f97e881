// Benchmarks of the global object directory: lookups by object reference from 8 reader threads
// with 2,000 registered objects, alone and while a writer makes hosts come and go (a host's
// configuration applied, then the host removed with its proxies).
#include "foundation/Message.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/NetObj.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/discovery/HostConfigRecord.h"
#include "objects/discovery/RemoteUpdater.h"
#include "objects/net/HostEndpoint.h"
#include "objects/proxies/ProxyHelperStudio.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kOwnHost = 0x0A600001;
constexpr uint32_t kFirstRemoteHost = 0x0A600010;
constexpr uint32_t kFirstChurningHost = 0x0A600100;
constexpr int kLocalObjects = 1000;
constexpr int kRemoteHosts = 10;
constexpr int kObjectsPerHost = 100;
constexpr int kChurningHosts = 4;
constexpr int kReaders = 8;
constexpr int kLookupsPerReader = 20000;
constexpr uint16_t kStudioPort = 7003;

// A studio of this hub that serves nothing.
class BenchStudio final : public CNetObj {
public:
    BenchStudio() : CNetObj(OT_STUDIO) {}
    void Dispatch(CMessage&) override {}
};

// The configuration record of a host offering studios 1 to kObjectsPerHost.
CMessage StudioHostRecord() {
    HostConfig config;
    config.m_name = "benchhub";
    HostConfigType studios{OT_STUDIO, kStudioPort, {}};
    for (uint32_t index = 1; index <= kObjectsPerHost; ++index)
        studios.m_indexes.push_back(index);
    config.m_types.push_back(studios);
    CMessage record;
    (void)WriteHostConfig(config, record);
    return record;
}

// The directory with this hub's studios and the proxies of the studios of ten other hubs.
class DirectoryFixture {
public:
    DirectoryFixture() {
        SetHostIdOfThisHub(kOwnHost);
        CGlobalObjDirectory::GetInstance();
        {
            CObjDirWriteLock directory;
            directory->RegisterService(OT_STUDIO, &m_helper, kStudioPort);
            for (int i = 0; i < kLocalObjects; ++i) {
                auto* studio = new BenchStudio;
                (void)directory->RegisterObj(HNetObj(studio), 0);
                studio->Release();
            }
        }
        for (int host = 0; host < kRemoteHosts; ++host)
            (void)CRemoteUpdater::ApplyConfig(kFirstRemoteHost + static_cast<uint32_t>(host), m_record, Endpoint());
    }
    ~DirectoryFixture() {
        CGlobalObjDirectory::DestroyInstance();
        SetHostIdOfThisHub(1);
    }
    DirectoryFixture(const DirectoryFixture&) = delete;
    DirectoryFixture& operator=(const DirectoryFixture&) = delete;

    // One host arriving with its studios and going again.
    void ChurnHost(uint32_t hostId) {
        (void)CRemoteUpdater::ApplyConfig(hostId, m_record, Endpoint());
        CObjDirWriteLock directory;
        directory->UnregisterHost(hostId);
    }

private:
    static CHostEndpoint Endpoint() { return CHostEndpoint(0x0A600002, 7001); }

    CProxyHelperStudio m_helper;
    const CMessage m_record = StudioHostRecord();
};

// Looks up kLookupsPerReader random references (host 0 or one of the remote hosts); the hits.
int64_t ReadRandomReferences(uint32_t seed) {
    std::minstd_rand random(seed);
    int64_t hits = 0;
    for (int i = 0; i < kLookupsPerReader; ++i) {
        const uint32_t hostPick = random() % (kRemoteHosts + 1);
        const uint32_t hostId = hostPick == 0 ? 0 : kFirstRemoteHost + hostPick - 1;
        const int32_t limit = hostPick == 0 ? kLocalObjects : kObjectsPerHost;
        const auto index = static_cast<int32_t>(random() % static_cast<uint32_t>(limit)) + 1;
        CObjDirReadLock directory;
        hits += directory->FindObject(hostId, OT_STUDIO, index).IsValid() ? 1 : 0;
    }
    return hits;
}

void BM_DirectoryLookups(benchmark::State& state) {
    const bool churn = state.range(0) != 0;
    DirectoryFixture fixture;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> hostChanges{0};
    std::thread writer;
    if (churn) {
        writer = std::thread([&] {
            for (uint32_t round = 0; !stop.load(std::memory_order_relaxed); ++round) {
                fixture.ChurnHost(kFirstChurningHost + round % kChurningHosts);
                ++hostChanges;
            }
        });
    }
    int64_t hits = 0;
    for (auto _ : state) {
        std::vector<std::thread> readers;
        std::atomic<int64_t> found{0};
        for (int reader = 0; reader < kReaders; ++reader)
            readers.emplace_back(
                [&found, reader] { found += ReadRandomReferences(static_cast<uint32_t>(reader) + 1); });
        for (std::thread& reader : readers)
            reader.join();
        hits += found.load();
    }
    stop = true;
    if (writer.joinable())
        writer.join();
    const int64_t lookups = state.iterations() * kReaders * kLookupsPerReader;
    state.SetItemsProcessed(lookups);
    state.counters["hit_ratio"] = lookups > 0 ? static_cast<double>(hits) / static_cast<double>(lookups) : 0;
    state.counters["host_changes"] = static_cast<double>(hostChanges.load());
}
BENCHMARK(BM_DirectoryLookups)->ArgName("hosts_come_and_go")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
