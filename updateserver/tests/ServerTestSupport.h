// Helpers shared by the update server's tests: an archive packed from a list
// of files and opened, a server started on a free loopback port, a plain
// socket client with bounded waits, and a log that keeps its lines.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Socket.h"
#include "testing/FileText.h"
#include "testing/LogInsUnderAttack.h"
#include "testing/TempRoot.h"
#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/ftp/ServerLog.h"
#include "updateserver/mkarc/ArchiveWriter.h"

namespace updateserver_test {

inline constexpr uint32_t kLoopback = 0x7F000001;

// The files of a test archive: entry path ('\' separators) and content.
using ArchiveFiles = std::vector<std::pair<std::string, std::string>>;

// A temporary folder holding an archive packed from files, and a reader
// opened on it.
class TestArchive {
public:
    explicit TestArchive(const ArchiveFiles& files, const std::string& stubPath = {});

    const archive::FileArchiveReader& Reader() const { return m_reader; }
    const std::string& ArchivePath() const { return m_archivePath; }
    std::string PathInFolder(const std::string& name) const { return (m_root.Path() / name).string(); }

private:
    testing_support::TempRoot m_root;
    std::string m_archivePath;
    archive::FileArchiveReader m_reader;
};

// Calls start with ports from a random high one upwards until it succeeds;
// the port it took, or 0 after 200 tries.
uint16_t StartOnFreePort(const std::function<bool(uint16_t port)>& start);

// A log that keeps every message, and the time of the current clock it came at.
class RecordingLog final : public updateserver::ServerLog {
public:
    void Write(const std::string& text) override;
    std::vector<std::string> Lines() const;
    std::vector<std::pair<uint64_t, std::string>> StampedLines() const;
    bool Contains(const std::string& text) const;
    // Waits up to the bound for a line that contains text; whether one came.
    bool WaitFor(const std::string& text, std::chrono::milliseconds bound) const;

private:
    bool ContainsLocked(const std::string& text) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_written;
    std::vector<std::string> m_lines;  // guarded by m_mutex
    std::vector<uint64_t> m_times;     // guarded by m_mutex: of each line
};

// A TCP client on loopback whose every wait is bounded.
class LineClient {
public:
    static constexpr auto kWait = std::chrono::seconds(10);

    // fromAddress (host order) is the client's own address; 0 lets the system choose.
    explicit LineClient(uint16_t port, uint32_t fromAddress = 0);
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool IsConnected() const { return m_bConnected; }
    bool Send(const std::string& bytes);
    // The next line without its CR LF; "<timeout>" or "<closed>" instead.
    std::string ReadLine(std::chrono::milliseconds bound = kWait);
    // Everything until the server closes; what arrived before the bound.
    std::string ReadToEnd(std::chrono::milliseconds bound = kWait);
    // True when the server closed the connection within the bound.
    bool WaitForClose(std::chrono::milliseconds bound = kWait);
    platform::SocketHandle Handle() const { return m_socket; }

private:
    bool Fill(std::chrono::milliseconds bound);

    platform::SocketHandle m_socket;
    bool m_bConnected = false;
    bool m_bClosed = false;
    std::string m_buffer;
};

// Runs a program to its end within the bound: its exit status and output.
struct ProgramResult {
    int status = -1;
    std::string output;
};
ProgramResult RunProgram(const std::vector<std::string>& command, std::chrono::milliseconds bound);

inline constexpr char kFtpGreeting[] = "230 Orvik FTP Server v3.02";
inline constexpr char kFtpRefused[] = "421 Too many connections, try again later";
inline constexpr char kFtpRefusedToTheAddress[] = "421 Too many connections from your address, try again later";

// The FTP server on 127.0.0.1:port with that many places as the trials of its honest users see
// it: a log-in is USER and PASS answered, a refused client is told there are too many
// connections. `placesTaken` as in SServiceUnderAttack (unset for a running program).
testing_support::SServiceUnderAttack FtpUnderAttack(uint16_t port, uint32_t places,
                                                    std::function<uint32_t()> placesTaken);

using testing_support::ReadFileText;

// Flips the bits of the byte at offset of a file, in place: a damaged archive.
void FlipByte(const std::string& path, uint64_t offset);

}  // namespace updateserver_test
