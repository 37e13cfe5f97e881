// The event log: the record form in the file, where the file is, the system
// log datagrams, the failure paths, and concurrent writers.
#include "platform/EventLog.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::EventRecord;
using platform::EventSource;
using platform::EventType;

// Reads the file back one line at a time, with each newline stripped. A file that cannot be opened
// gives an empty vector, so a log that was never created reads the same as an empty one.
std::vector<std::string> FileLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each test gets a fresh temporary root, and the environment that goes with it names the log file
// that the default lookups resolve to.
class EventLog : public ::testing::Test {
protected:
    testing_support::TempRoot m_root;
};

TEST_F(EventLog, WritesOneEscapedLinePerRecord) {
    EventSource source;
    // The last argument is the system log socket path, null here, so only the file named by the
    // fixture's root is used.
    ASSERT_TRUE(source.Register("Tovra Hub", m_root.EventLog().c_str(), nullptr));
    // The two reports sit between before and after, so the parsed time, which has whole-second
    // resolution, must fall within them.
    std::time_t before = std::time(nullptr);
    // The text holds CR, LF, a backslash, a tab and a control byte. Each must be escaped so the
    // record stays on one line with exactly six tab-separated fields.
    ASSERT_TRUE(source.Report(EventType::Error, 2, 0xC0000101, "line one\r\nback\\slash\ttab\x01 end"));
    // 65535 is the largest category the 16-bit field holds, and the text is empty.
    ASSERT_TRUE(source.Report(EventType::Information, 65535, 7, ""));
    std::time_t after = std::time(nullptr);

    std::vector<std::string> lines = FileLines(m_root.EventLog());
    ASSERT_EQ(lines.size(), 2u);
    // Expected form: a UTC time ending in Z, the source, the type name, the category in decimal,
    // the id as 0x with eight uppercase hex digits, then the text with CR as \r, LF as \n, a
    // backslash doubled, a tab as \t and other control bytes as \x plus two hex digits.
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\tTovra Hub\tError\t2\t"
                                              "0xC0000101\tline one\\\\r\\\\nback\\\\\\\\slash\\\\ttab\\\\x01 end")))
        << lines[0];
    // An empty text still leaves the tab before it, so the line ends in a tab; id 7 is zero-padded
    // to 0x00000007.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(".*\tInformation\t65535\t0x00000007\t"))) << lines[1];

    // Parsing undoes every escape, so the round trip gives back the original bytes of the text.
    std::optional<EventRecord> record = platform::ParseEventRecord(lines[0]);
    ASSERT_TRUE(record.has_value());
    EXPECT_GE(record->time, before);
    EXPECT_LE(record->time, after);
    EXPECT_EQ(record->source, "Tovra Hub");
    EXPECT_EQ(record->type, EventType::Error);
    EXPECT_EQ(record->category, 2);
    EXPECT_EQ(record->eventId, 0xC0000101u);
    EXPECT_EQ(record->text, "line one\r\nback\\slash\ttab\x01 end");
}

TEST(EventRecordForm, ParsesWellFormedLinesAndRefusesOthers) {
    std::optional<EventRecord> record = platform::ParseEventRecord(
        "2024-02-29T23:59:60Z\tsrc\\tx\tAuditFailure\t0\t0xABCDEF01\t\\x7f\\n");
    ASSERT_TRUE(record.has_value());
    // 23:59:60 on 29 February 2024 is one second past 23:59:59, which is midnight opening 1 March,
    // 1709251200.
    EXPECT_EQ(record->time, 1709251200);  // the leap second folds into the next minute
    EXPECT_EQ(record->source, "src\tx");
    EXPECT_EQ(record->type, EventType::AuditFailure);
    EXPECT_EQ(record->eventId, 0xABCDEF01u);
    EXPECT_EQ(record->text, "\x7f\n");

    // Refusal is all or nothing: none of these lines yields a partial record, whether the fault is
    // in the layout, a field's range or width, or an escape sequence.
    for (const char* bad : {
             "",
             "2024-01-01T00:00:00Z\tsrc\tError\t1\t0x00000001",            // a field short
             "2024-01-01 00:00:00Z\tsrc\tError\t1\t0x00000001\ttext",      // time form
             "2024-13-01T00:00:00Z\tsrc\tError\t1\t0x00000001\ttext",      // month
             "2024-01-01T00:00:00Z\tsrc\tFatal\t1\t0x00000001\ttext",      // type
             "2024-01-01T00:00:00Z\tsrc\tError\t65536\t0x00000001\ttext",  // category
             "2024-01-01T00:00:00Z\tsrc\tError\t1\t0x0000001\ttext",       // event id width
             "2024-01-01T00:00:00Z\tsrc\tError\t1\t0x00000001\tbad\\q",    // escape
             "2024-01-01T00:00:00Z\tsrc\tError\t1\t0x00000001\tcut\\x4",   // escape cut short
             "2024-01-01T00:00:00Z\tsrc\tError\t1\t0x00000001\tend\\",     // escape at the end
         }) {
        EXPECT_FALSE(platform::ParseEventRecord(bad).has_value()) << bad;
    }
}

TEST_F(EventLog, ThePathComesFromTheEnvironment) {
    char path[256];
    // With the fixture's environment in place, the lookup gives exactly the fixture's log path.
    ASSERT_TRUE(platform::EventLogPath(path, sizeof path));
    EXPECT_EQ(std::string(path), m_root.EventLog().string());

    // The lookup order shown here is the log path variable first, then eventlog.log under the root
    // variable, then a fixed default path.
    unsetenv("TOVRA_EVENTLOG");
    ASSERT_TRUE(platform::EventLogPath(path, sizeof path));
    EXPECT_EQ(std::string(path), (m_root.Path() / "eventlog.log").string());

    unsetenv("TOVRA_ROOT");
    ASSERT_TRUE(platform::EventLogPath(path, sizeof path));
    EXPECT_STREQ(path, "/var/lib/tovra/eventlog.log");

    // Eight bytes cannot hold even the fixed default path, so the call returns false.
    char small[8];
    EXPECT_FALSE(platform::EventLogPath(small, sizeof small));
}

TEST_F(EventLog, RegisteringWithTheDefaultsWritesWhereTheEnvironmentSays) {
    EventSource source;
    // A name alone takes the file path from the environment, the same as EventLogPath.
    ASSERT_TRUE(source.Register("Tovra Hub"));
    ASSERT_TRUE(source.Report(EventType::Warning, 1, 1, "hello"));
    std::vector<std::string> lines = FileLines(m_root.EventLog());
    ASSERT_EQ(lines.size(), 1u);
    // The fields come in order: type, category, zero-padded id, then the text.
    EXPECT_NE(lines[0].find("\tWarning\t1\t0x00000001\thello"), std::string::npos);
}

TEST_F(EventLog, FailuresAreReportedToTheCaller) {
    EventSource source;
    // A fresh source is unregistered, and reporting through it fails instead of writing anywhere.
    EXPECT_FALSE(source.IsRegistered());
    EXPECT_FALSE(source.Report(EventType::Error, 1, 1, "not registered"));

    // A regular file placed where a directory would have to be makes the log path under it
    // impossible to open.
    std::ofstream(m_root.Path() / "file") << "x";
    EXPECT_FALSE(source.Register("Tovra Hub", (m_root.Path() / "file" / "log").c_str(), nullptr));
    EXPECT_FALSE(source.IsRegistered());

    ASSERT_TRUE(source.Register("Tovra Hub", m_root.EventLog().c_str(), nullptr));
    // After Deregister, reports fail and the file stays empty or absent; FileLines gives an empty
    // vector in either case.
    source.Deregister();
    EXPECT_FALSE(source.Report(EventType::Error, 1, 1, "deregistered"));
    EXPECT_TRUE(FileLines(m_root.EventLog()).empty());

    // A device that takes no more data: the write fails and says so.
    ASSERT_TRUE(source.Register("Tovra Hub", "/dev/full", nullptr));
    // Opening /dev/full succeeds, so Register passes, but every write to it fails with ENOSPC.
    // Report must hand that failure back.
    EXPECT_FALSE(source.Report(EventType::Error, 1, 1, "lost"));
}

// A datagram socket standing in for the system log.
class SystemLog : public EventLog {
protected:
    // Binds a datagram socket in the temporary root for EventSource to send to. The path must fit
    // sun_path with its terminating NUL, which is why the check is a strict less-than and size()+1
    // bytes are copied.
    void SetUp() override {
        m_path = (m_root.Path() / "log.sock").string();
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(m_path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
        ASSERT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // A five-second receive time-out keeps Receive from blocking for ever. On time-out recv
        // returns -1, and Receive gives an empty string.
        timeval wait{5, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    void TearDown() override { close(m_fd); }

    // Each recv takes exactly one datagram; anything past 8192 bytes would be cut off.
    std::string Receive() {
        char buffer[8192];
        ssize_t count = recv(m_fd, buffer, sizeof buffer, 0);
        return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
    }

    std::string m_path;
    int m_fd = -1;
};

TEST_F(SystemLog, GetsTheRecordUnderTheSourceNameWithLineBreaksEscaped) {
    EventSource source;
    ASSERT_TRUE(source.Register("Tovra Hub", m_root.EventLog().c_str(), m_path.c_str()));
    ASSERT_TRUE(source.Report(EventType::Error, 2, 3, "first\r\nsecond"));
    std::string datagram = Receive();
    std::string prefix = "<11>";
    // Error records carry this priority prefix; the Information records below carry a different
    // one.
    EXPECT_EQ(datagram.substr(0, 4), prefix) << datagram;
    // Header: the priority, a month abbreviation, a day padded with a space, the time, then the
    // source name with its space turned into a hyphen and the process id in brackets. After ": "
    // comes the text with CR and LF escaped as in the file.
    EXPECT_TRUE(std::regex_match(datagram, std::regex("<11>[A-Z][a-z]{2} [ 1-3]\\d \\d\\d:\\d\\d:\\d\\d Tovra-Hub\\[" +
                                                      std::to_string(getpid()) + "\\]: first\\\\r\\\\nsecond")))
        << datagram;
}

TEST_F(SystemLog, ALongTextIsSplitIntoWholeDatagrams) {
    EventSource source;
    ASSERT_TRUE(source.Register("Tovra Hub", m_root.EventLog().c_str(), m_path.c_str()));
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(source.Report(EventType::Information, 0, 0, text.c_str()));
    std::string joined;
    int datagrams = 0;
    // The cap of 100 datagrams stops the loop even if data keeps coming. An empty datagram means
    // the receive timed out, and the test fails.
    while (joined.size() < text.size() + 1000 && datagrams < 100) {
        std::string datagram = Receive();
        ASSERT_FALSE(datagram.empty());
        ++datagrams;
        // The body begins after the first "]: " in the datagram, and the text never contains that
        // sequence.
        std::size_t body = datagram.find("]: ");
        ASSERT_NE(body, std::string::npos);
        // Every piece repeats the full header with its own priority, so each datagram stands
        // alone.
        EXPECT_EQ(datagram.substr(0, 4), "<14>");
        joined += datagram.substr(body + 3);
        // Stops once the last line's escaped form has arrived, instead of waiting out another
        // five-second time-out.
        if (joined.size() >= 6000 && joined.find("line 999\\n") != std::string::npos)
            break;
    }
    EXPECT_GT(datagrams, 1);
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += "line " + std::to_string(i) + "\\n";
    // The joined bodies must equal the escaped text exactly: no byte lost, doubled or moved at the
    // splits.
    EXPECT_EQ(joined, expected);
}

TEST_F(SystemLog, AMissingSystemLogLeavesTheFileWorking) {
    EventSource source;
    // Nothing is bound at this socket path. Register still succeeds, and Report returns true
    // because the file write worked.
    ASSERT_TRUE(source.Register("Tovra Hub", m_root.EventLog().c_str(), (m_root.Path() / "none.sock").c_str()));
    EXPECT_TRUE(source.Report(EventType::Error, 1, 1, "file only"));
    EXPECT_EQ(FileLines(m_root.EventLog()).size(), 1u);
}

TEST_F(EventLog, ConcurrentWritersNeverInterleaveRecords) {
    constexpr int kThreads = 4;
    constexpr int kRecords = 50;
    // Long records take several writes each, so interleaving would show.
    std::vector<std::string> texts;
    for (int t = 0; t < kThreads; ++t)
        texts.push_back(std::string(10000, static_cast<char>('a' + t)));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread owns its own EventSource on the same file. The category carries the thread
        // index, so every line can be matched to its writer's text.
        threads.emplace_back([&, t] {
            EventSource source;
            // A failed Register ends the thread quietly; the line count below then catches it.
            if (!source.Register("writer", m_root.EventLog().c_str(), nullptr))
                return;
            for (int i = 0; i < kRecords; ++i)
                EXPECT_TRUE(source.Report(EventType::Information, static_cast<std::uint16_t>(t), 0, texts[t].c_str()));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::string> lines = FileLines(m_root.EventLog());
    // 4 threads × 50 records gives 200 lines. A record broken by another writer's bytes would
    // change the count or the fields.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRecords));
    for (const std::string& line : lines) {
        std::optional<EventRecord> record = platform::ParseEventRecord(line);
        ASSERT_TRUE(record.has_value());
        // Bounds the category before it indexes texts.
        ASSERT_LT(record->category, kThreads);
        // A record mixing two writers' bytes would not be one letter repeated 10000 times.
        EXPECT_EQ(record->text, texts[record->category]);
    }
}

}  // namespace
