// What the update server's benchmarks share.
#include "BenchSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "platform/Socket.h"
#include "testing/ChildProcess.h"

namespace updateserver_bench {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

struct Scratch {
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the folder.
    // When it fails it returns null and path stays empty.
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "updateserver-bench-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string path;
};

}  // namespace

const std::string& ScratchFolder() {
    // The folder is created on the first call. It is removed, with everything in it, when the
    // program exits.
    static Scratch scratch;
    return scratch.path;
}

void WriteRandomFile(const std::string& path, size_t size) {
    // The fixed seed makes every run write the same bytes. The block holds 8192 words, which is 64
    // KiB, and it is refilled before each write.
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(8192);
    std::ofstream out(path, std::ios::binary);
    for (size_t written = 0; written < size;) {
        for (auto& word : block)
            word = random();
        // The last write is cut to what is left, so the file is exactly size bytes. For example,
        // 64 MiB is 1024 whole blocks.
        const size_t count = std::min(size - written, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
        written += count;
    }
}

void WriteTextLikeFile(const std::string& path, size_t size) {
    std::ofstream out(path, std::ios::binary);
    size_t written = 0;
    for (uint64_t line = 0; written < size; ++line) {
        std::string text = "record " + std::to_string(line) + " level " + std::to_string(line * 7919 % 10007) +
                           " status ok\n";
        text.resize(std::min(text.size(), size - written));
        out << text;
        written += text.size();
    }
}

bool WaitForListener(uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each probe uses a fresh socket, which is closed whether or not it connected. Probes
        // repeat every 20 ms until the 5 s deadline.
        const platform::SocketHandle probe = platform::OpenSocket(platform::SocketKind::Stream);
        const bool connected = platform::ConnectSocket(probe, platform::MakeSockAddrIn(kLoopback, port)) == 0;
        platform::CloseSocket(probe);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool RunAtOnce(const std::vector<std::string>& command, int copies) {
    std::vector<std::unique_ptr<testing_support::ChildProcess>> children;
    // Every copy is started before any is waited for, so all of them run at the same time.
    for (int i = 0; i < copies; ++i)
        children.push_back(std::make_unique<testing_support::ChildProcess>(command));
    bool allWell = true;
    for (auto& child : children)
        allWell = child->Finish(std::chrono::seconds(120)) == 0 && allWell;
    return allWell;
}

}  // namespace updateserver_bench
