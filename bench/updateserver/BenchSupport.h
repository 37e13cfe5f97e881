// What the update server's benchmarks share: a scratch folder, files of a
// given size, waiting for a server to listen, and running client programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace updateserver_bench {

// A folder under /tmp for this run, removed at exit.
const std::string& ScratchFolder();
void WriteRandomFile(const std::string& path, size_t size);
void WriteTextLikeFile(const std::string& path, size_t size);
// True once something accepts connections on 127.0.0.1:port (within 5 s).
bool WaitForListener(uint16_t port);
// Runs copies of the command at once, each to its end; true when every one
// exited with status 0 within 120 s.
[[nodiscard]] bool RunAtOnce(const std::vector<std::string>& command, int copies);

}  // namespace updateserver_bench
