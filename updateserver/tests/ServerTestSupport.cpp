// Helpers shared by the update server's tests.
#include "updateserver/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/Clock.h"
#include "testing/ChildProcess.h"

namespace updateserver_test {

namespace fs = std::filesystem;

// Each content is written to file0, file1 and so on in the temporary folder and packed with
// StoreMode::Smallest. Failures are reported with EXPECT, so construction goes on and Reader() may
// be left unopened.
TestArchive::TestArchive(const ArchiveFiles& files, const std::string& stubPath) {
    const std::string stub = stubPath.empty() ? PathInFolder("stub") : stubPath;
    // A default stub script is written only when the caller gave none.
    if (stubPath.empty())
        std::ofstream(stub) << "#!/bin/sh\n";
    std::vector<mkarc::PackEntry> entries;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string source = PathInFolder("file" + std::to_string(i));
        std::ofstream(source, std::ios::binary) << files[i].second;
        entries.push_back({files[i].first, source, mkarc::StoreMode::Smallest});
    }
    m_archivePath = PathInFolder("archive");
    std::string why;
    EXPECT_TRUE(mkarc::WriteArchive(m_archivePath, stub, entries, why)) << why;
    EXPECT_TRUE(m_reader.Open(m_archivePath)) << m_reader.OpenError();
}

uint16_t StartOnFreePort(const std::function<bool(uint16_t port)>& start) {
    std::mt19937 random(std::random_device{}());
    // The first port is random in 20000..49999, so test processes run together rarely start at the
    // same one. 200 tries from 49999 end at 50198, still within 16 bits.
    uint16_t port = static_cast<uint16_t>(20000 + random() % 30000);
    for (int attempt = 0; attempt < 200; ++attempt, ++port) {
        if (start(port))
            return port;
    }
    return 0;
}

// Line and time are appended together under the lock, keeping m_lines and m_times the same length
// for StampedLines. notify_all wakes every WaitFor.
void RecordingLog::Write(const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(text);
    m_times.push_back(platform::MonotonicMs());
    m_written.notify_all();
}

std::vector<std::pair<uint64_t, std::string>> RecordingLog::StampedLines() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<uint64_t, std::string>> lines;
    for (size_t i = 0; i < m_lines.size(); ++i)
        lines.emplace_back(m_times[i], m_lines[i]);
    return lines;
}

std::vector<std::string> RecordingLog::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool RecordingLog::Contains(const std::string& text) const {
    std::lock_guard lock(m_mutex);
    return ContainsLocked(text);
}

// The predicate is checked before the first wait and after each wakeup, so a line already logged
// returns true at once.
bool RecordingLog::WaitFor(const std::string& text, std::chrono::milliseconds bound) const {
    std::unique_lock lock(m_mutex);
    return m_written.wait_for(lock, bound, [&] { return ContainsLocked(text); });
}

// The caller must hold m_mutex. A match is any line containing text as a substring.
bool RecordingLog::ContainsLocked(const std::string& text) const {
    for (const std::string& line : m_lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

LineClient::LineClient(uint16_t port, uint32_t fromAddress)
    : m_socket(platform::OpenSocket(platform::SocketKind::Stream)) {
    // Each step runs only if the previous one succeeded. There is no bind when fromAddress is 0,
    // and the connect waits at most 5000 ms. The socket stays owned, and is closed by the
    // destructor, even when connecting fails.
    m_bConnected = m_socket != platform::kInvalidSocket &&
                   (fromAddress == 0 ||
                    platform::BindSocket(m_socket, platform::MakeSockAddrIn(fromAddress, 0)) == 0) &&
                   platform::ConnectSocketWithin(m_socket, platform::MakeSockAddrIn(kLoopback, port), 5000) == 0;
}

LineClient::~LineClient() {
    if (m_socket != platform::kInvalidSocket)
        platform::CloseSocket(m_socket);
}

// SendBytes may send only part of the buffer, so this loops. A result of 0 or less fails the whole
// send.
bool LineClient::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const int sent = platform::SendBytes(m_socket, bytes.data() + done, bytes.size() - done);
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

// Returns false on timeout without marking the connection closed. A receive of 0 or less marks it
// closed for good.
bool LineClient::Fill(std::chrono::milliseconds bound) {
    if (m_bClosed || platform::WaitReadable(m_socket, static_cast<int>(bound.count())) != 1)
        return false;
    char buffer[65536];
    const int count = platform::ReceiveBytes(m_socket, buffer, sizeof buffer);
    if (count <= 0) {
        m_bClosed = true;
        return false;
    }
    m_buffer.append(buffer, static_cast<size_t>(count));
    return true;
}

// Lines end only at CR LF. The time left is recomputed each round, so several partial reads
// together wait no longer than bound. Bytes after the line stay buffered.
std::string LineClient::ReadLine(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const size_t end = m_buffer.find("\r\n");
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 2);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "<timeout>";
        if (!Fill(left))
            return m_bClosed ? "<closed>" : "<timeout>";
    }
}

std::string LineClient::ReadToEnd(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!m_bClosed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        // Stops at the deadline, or when a wait times out with the connection still open; a close
        // ends the loop through its condition.
        if (left.count() <= 0 || (!Fill(left) && !m_bClosed))
            break;
    }
    // Returns everything buffered, including what ReadLine left unread, and empties the buffer.
    return std::exchange(m_buffer, {});
}

bool LineClient::WaitForClose(std::chrono::milliseconds bound) {
    // The data read is discarded.
    ReadToEnd(bound);
    return m_bClosed;
}

ProgramResult RunProgram(const std::vector<std::string>& command, std::chrono::milliseconds bound) {
    testing_support::ChildProcess child(command);
    ProgramResult result;
    result.status = child.Finish(bound);
    result.output = child.Transcript() + child.Rest();
    return result;
}

testing_support::SServiceUnderAttack FtpUnderAttack(uint16_t port, uint32_t places,
                                                    std::function<uint32_t()> placesTaken) {
    auto logIn = [port](uint32_t from, bool& refused) -> std::shared_ptr<void> {
        auto client = std::make_unique<LineClient>(port, from);
        // An unconnected client reads nothing, so it counts neither as refused nor as logged in.
        const std::string first = client->IsConnected() ? client->ReadLine(testing_support::kLogInBound) : "";
        refused = first == kFtpRefused || first == kFtpRefusedToTheAddress;
        const bool loggedIn = first == kFtpGreeting && client->Send("USER anonymous\r\n") &&
                              client->ReadLine(testing_support::kLogInBound).starts_with("331 ") &&
                              client->Send("PASS guest@\r\n") &&
                              client->ReadLine(testing_support::kLogInBound) == "230 logon successful";
        // The shared_ptr owns the client, so the connection stays open as long as the caller keeps
        // it. A failed log-in returns null, and the client closes.
        return loggedIn ? std::shared_ptr<void>(std::move(client)) : nullptr;
    };
    // The last field is the refusal line with its CR LF.
    return {port, places, logIn, std::move(placesTaken), std::string(kFtpRefused) + "\r\n"};
}

void FlipByte(const std::string& path, uint64_t offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    // XOR with 0xFF inverts all eight bits; for example, 0x41 becomes 0xBE.
    const char byte = static_cast<char>(file.get() ^ 0xFF);
    // get() moved the position past the byte, so it seeks back before writing.
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(byte);
    // ASSERT in a void helper ends only this function; the caller carries on.
    ASSERT_TRUE(file.good()) << path;
}

}  // namespace updateserver_test
