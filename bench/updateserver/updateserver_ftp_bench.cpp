// FTP download of a 64 MiB stored entry to 1, 8 and 32 curl clients at once
// on 127.0.0.1, from the update server and, in the same run, the same file
// from the system's vsftpd; and reading a compressed entry through the
// archive reader beside zlib's own streaming inflate over the same stream.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "BenchSupport.h"
#include "testing/ChildProcess.h"
#include "testing/LoopbackPort.h"
#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/ftp/FtpServer.h"
#include "updateserver/mkarc/ArchiveWriter.h"

namespace {

using namespace updateserver_bench;

// 64 MiB is the size of firmware.bin, which is stored in the archive as is. Each client downloads
// all of it.
constexpr size_t kDownloadSize = 64u << 20;
// This is the size of notes.txt before it is deflated into the archive, so reading its entry must
// yield exactly this many bytes.
constexpr size_t kCompressedSize = 32u << 20;

// Discards every line passed to Write, so the server's logging writes nothing during the timings.
class QuietLog final : public updateserver::ServerLog {
public:
    void Write(const std::string&) override {}
};

// The archive, the update server's FTP service over it, and vsftpd serving
// the same file, all started once for the run.
struct Servers {
    Servers() {
        // Any step that fails leaves ftp or vsftpd null. The download benchmarks then skip with
        // "server did not start".
        const std::string folder = ScratchFolder();
        std::filesystem::create_directories(folder + "/pub");
        std::filesystem::create_directories(folder + "/empty");
        WriteRandomFile(folder + "/pub/firmware.bin", kDownloadSize);
        WriteTextLikeFile(folder + "/notes.txt", kCompressedSize);
        std::ofstream(folder + "/stub") << "stub";
        std::string why;
        archivePath = folder + "/server.arc";
        // If the archive cannot be written or opened, construction stops here and no server is
        // started.
        if (!mkarc::WriteArchive(archivePath, folder + "/stub",
                                 {{"firmware.bin", folder + "/pub/firmware.bin", mkarc::StoreMode::Stored},
                                  {"notes.txt", folder + "/notes.txt", mkarc::StoreMode::Deflated}},
                                 why) ||
            !reader.Open(archivePath))
            return;
        updateserver::FtpSettings settings;
        settings.bindAddress = 0x7F000001;
        // Up to 20 tries, each on a fresh unused loopback port, in case Start cannot bind the
        // chosen one. ftpPort keeps the last port tried.
        for (int attempt = 0; attempt < 20 && !ftp; ++attempt) {
            settings.port = testing_support::UnusedLoopbackPort();
            ftp = std::make_unique<updateserver::FtpServer>(reader, log, settings);
            if (!ftp->Start())
                ftp.reset();
        }
        ftpPort = settings.port;
        StartVsftpd(folder);
    }

    ~Servers() {
        if (vsftpd)
            vsftpd->Terminate(std::chrono::seconds(5));
    }

    void StartVsftpd(const std::string& folder) {
        vsftpdPort = testing_support::UnusedLoopbackPort();
        const std::string config = folder + "/vsftpd.conf";
        // vsftpd serves pub, where firmware.bin lies, to anonymous users without a password. It
        // runs in the foreground as the launching user and accepts PORT commands, which the
        // clients use.
        std::ofstream(config) << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << vsftpdPort
                              << "\nanonymous_enable=YES\nanon_root=" << folder
                              << "/pub\nno_anon_password=YES\nlocal_enable=NO\nwrite_enable=NO\n"
                                 "connect_from_port_20=NO\nport_enable=YES\nbackground=NO\n"
                                 "run_as_launching_user=YES\nseccomp_sandbox=NO\nxferlog_enable=NO\n"
                                 "secure_chroot_dir="
                              << folder << "/empty\n";
        vsftpd = std::make_unique<testing_support::ChildProcess>(std::vector<std::string>{"vsftpd", config});
        // Waits up to 5 s for vsftpd to listen. If it does not, the pointer is cleared and its
        // benchmarks skip.
        if (!WaitForListener(vsftpdPort))
            vsftpd.reset();
    }

    std::string archivePath;
    archive::FileArchiveReader reader;
    QuietLog log;
    std::unique_ptr<updateserver::FtpServer> ftp;
    uint16_t ftpPort = 0;
    std::unique_ptr<testing_support::ChildProcess> vsftpd;
    uint16_t vsftpdPort = 0;
};

Servers& TheServers() {
    static Servers servers;
    return servers;
}

// Each iteration: state.range(0) curl clients download the file at once.
void Download(benchmark::State& state, uint16_t port, bool running) {
    if (!running) {
        state.SkipWithError("server did not start");
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    const std::string url = "ftp://127.0.0.1:" + std::to_string(port) + "/firmware.bin";
    for (auto _ : state) {
        // "--ftp-port -" makes curl use active-mode transfers on the control connection's own
        // address, and "-o /dev/null" discards the data. One failing copy ends the benchmark.
        if (!RunAtOnce({"curl", "-sS", "--ftp-port", "-", "-o", "/dev/null", url}, clients)) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    // Counts bytes across all clients. For example, 32 clients at 64 MiB each make 2 GiB per
    // iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * clients * kDownloadSize));
}

void FtpDownloadUpdateServer(benchmark::State& state) {
    // TheServers starts everything on first use, so the setup happens before the timed loop of
    // whichever benchmark runs first.
    Download(state, TheServers().ftpPort, TheServers().ftp != nullptr);
}

void FtpDownloadVsftpd(benchmark::State& state) {
    Download(state, TheServers().vsftpdPort, TheServers().vsftpd != nullptr);
}

// The two servers side by side for each number of clients, so that a run
// measures them one after the other under the same load.
[[maybe_unused]] const bool kDownloadsRegistered = [] {
    // For each client count, the update server is registered and then vsftpd, so the pair runs
    // back to back. MinTime(3) keeps each one measuring for at least 3 s.
    for (const int clients : {1, 8, 32}) {
        for (const auto& [name, download] : {std::pair{"BM_FtpDownload_UpdateServer", &FtpDownloadUpdateServer},
                                             std::pair{"BM_FtpDownload_Vsftpd", &FtpDownloadVsftpd}})
            benchmark::RegisterBenchmark(name, download)
                ->Arg(clients)
                ->ArgName("clients")
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(3);
    }
    return true;
}();

void BM_InflateEntry_ArchiveReader(benchmark::State& state) {
    const archive::FileArchiveReader& reader = TheServers().reader;
    const archive::ArchiveNode* node = reader.Find("notes.txt");
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        // A fresh stream is opened each iteration, so every pass inflates the entry from its
        // start.
        auto stream = reader.OpenEntry(*node);
        size_t total = 0;
        for (size_t count; (count = stream->Read(buffer.data(), buffer.size())) > 0;)
            total += count;
        // Reads until Read returns 0. The entry counts as read whole only when nothing failed and
        // exactly the original file size came out.
        if (stream->Failed() || total != kCompressedSize)
            state.SkipWithError("entry did not read whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCompressedSize));
}
BENCHMARK(BM_InflateEntry_ArchiveReader)->Unit(benchmark::kMillisecond);

// zlib's own streaming inflate over the same stream in the same file.
void BM_InflateEntry_ZlibStreaming(benchmark::State& state) {
    const archive::EntryFixed entry = TheServers().reader.Find("notes.txt")->Entry();
    std::vector<unsigned char> input(16384), output(64 * 1024);
    for (auto _ : state) {
        std::FILE* file = std::fopen(TheServers().archivePath.c_str(), "rb");
        // Seeks to the entry's data. left caps the reads at the entry's stored size, so no bytes
        // beyond the entry are fed to inflate.
        std::fseek(file, entry.dataOffset, SEEK_SET);
        z_stream zlib{};
        inflateInit(&zlib);
        size_t total = 0, left = entry.storedSize;
        int result = Z_OK;
        while (result != Z_STREAM_END && left > 0) {
            zlib.avail_in = static_cast<uInt>(std::fread(input.data(), 1, std::min(left, input.size()), file));
            left -= zlib.avail_in;
            zlib.next_in = input.data();
            // Inflates into the 64 KiB buffer again while it comes back full, because a full
            // buffer may mean more output is waiting for the same input.
            do {
                zlib.next_out = output.data();
                zlib.avail_out = static_cast<uInt>(output.size());
                result = inflate(&zlib, Z_NO_FLUSH);
                total += output.size() - zlib.avail_out;
            } while (zlib.avail_out == 0 && result == Z_OK);
        }
        inflateEnd(&zlib);
        std::fclose(file);
        // The inflated total must equal the size of notes.txt.
        if (total != kCompressedSize)
            state.SkipWithError("stream did not inflate whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCompressedSize));
}
BENCHMARK(BM_InflateEntry_ZlibStreaming)->Unit(benchmark::kMillisecond);

}  // namespace
