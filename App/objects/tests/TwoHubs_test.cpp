// Two hubs, each a process in a network namespace of its own, joined by a bridge: one serves an
// echo studio, the other makes requests to it through the services; when the first stops, the
// second marks it mostly dead and fails later requests at once. Needs root (to build the
// namespaces) and the objectpeer tool.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kReadTimeoutMs = 60000;
const std::string kPeerTool = std::string(TOVRA_BIN_DIR) + "/objectpeer";

// Runs a shell command quietly; true when it succeeded.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A child process with a pipe to its standard input and one from its standard output.
class Child {
public:
    explicit Child(const std::vector<std::string>& arguments) {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    ~Child() {
        CloseInput();
        if (m_output >= 0)
            close(m_output);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Send(const std::string& line) {
        const std::string text = line + "\n";
        return m_input >= 0 && write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next line of output, or "<timeout>" / "<end>".
    std::string ReadLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "<timeout>";
            pollfd ready{m_output, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[256];
            const ssize_t count = read(m_output, chunk, sizeof chunk);
            if (count <= 0)
                return "<end>";
            m_buffer.append(chunk, static_cast<size_t>(count));
        }
    }

    std::string Ask(const std::string& command) { return Send(command) ? ReadLine() : "<closed>"; }

    void CloseInput() {
        if (m_input >= 0)
            close(m_input);
        m_input = -1;
    }

    // The exit status after the end of its input, or -1 when it did not end in time.
    int Finish() {
        CloseInput();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pollfd ready{m_output, POLLIN, 0};
            if (poll(&ready, 1, 50) > 0) {
                char chunk[256];
                const ssize_t count = read(m_output, chunk, sizeof chunk);
                if (count > 0)
                    m_buffer.append(chunk, static_cast<size_t>(count));
            }
        }
        return -1;
    }

    // What it wrote that has not been read as lines yet.
    const std::string& Rest() const { return m_buffer; }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_reaped = false;
    std::string m_buffer;
};

// Two namespaces with one veth pair each on a bridge of their own, named after this process so
// that parallel runs do not meet. The namespaces get 10.77.0.1 and 10.77.0.2.
class TwoNamespaces {
public:
    TwoNamespaces() {
        const std::string id = std::to_string(getpid());
        m_namespaces = {"tovra-objects-" + id + "-a", "tovra-objects-" + id + "-b"};
        m_bridge = "tvob" + id;
        const std::string links[2] = {"tvo" + id + "a", "tvo" + id + "b"};
        m_ready = Shell("ip link add " + m_bridge + " type bridge") && Shell("ip link set " + m_bridge + " up");
        for (int i = 0; i < 2 && m_ready; ++i) {
            const std::string& space = m_namespaces[i];
            const std::string& link = links[i];
            const std::string inside = link + "p";
            const std::string in = "ip netns exec " + space + " ";
            m_ready = Shell("ip netns add " + space) &&
                      Shell("ip link add " + link + " type veth peer name " + inside) &&
                      Shell("ip link set " + inside + " netns " + space) &&
                      Shell("ip link set " + link + " master " + m_bridge) && Shell("ip link set " + link + " up") &&
                      Shell(in + "ip link set lo up") &&
                      Shell(in + "ip addr add 10.77.0." + std::to_string(i + 1) + "/24 dev " + inside) &&
                      Shell(in + "ip link set " + inside + " up") && Shell(in + "ip route add default dev " + inside);
        }
    }
    ~TwoNamespaces() {
        for (const std::string& space : m_namespaces)
            Shell("ip netns del " + space);
        Shell("ip link del " + m_bridge);
    }
    TwoNamespaces(const TwoNamespaces&) = delete;
    TwoNamespaces& operator=(const TwoNamespaces&) = delete;

    bool IsReady() const { return m_ready; }
    const std::string& Name(int i) const { return m_namespaces[i]; }

private:
    std::vector<std::string> m_namespaces;
    std::string m_bridge;
    bool m_ready = false;
};

std::vector<std::string> PeerCommand(const std::string& space, const char* hostId, const char* port,
                                     const char* peerId, const char* peerAddress) {
    return {"ip", "netns", "exec", space, kPeerTool, "--host-id", hostId, "--port", port, "--peer-id", peerId,
            "--peer-address", peerAddress, "--peer-port", "7003"};
}

// The number after "ms=" in a probe answer.
long ProbeMilliseconds(const std::string& answer) {
    const size_t at = answer.find("ms=");
    return at == std::string::npos ? -1 : std::strtol(answer.c_str() + at + 3, nullptr, 10);
}

TEST(TwoHubsTest, RequestsCrossBetweenHubsUntilTheServingHubStops) {
    if (geteuid() != 0)
        GTEST_SKIP() << "building network namespaces needs root";
    if (!Shell("ip netns list"))
        GTEST_SKIP() << "the ip tool with network namespace support is not available";
    if (access(kPeerTool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the objectpeer tool has not been built";
    TwoNamespaces spaces;
    ASSERT_TRUE(spaces.IsReady()) << "cannot build the network namespaces";

    Child server(PeerCommand(spaces.Name(0), "0x0A4D0001", "7003", "0x0A4D0002", "10.77.0.2"));
    Child client(PeerCommand(spaces.Name(1), "0x0A4D0002", "7003", "0x0A4D0001", "10.77.0.1"));
    ASSERT_EQ(server.ReadLine(), "ready") << server.Rest();
    ASSERT_EQ(client.ReadLine(), "ready") << client.Rest();

    EXPECT_EQ(client.Ask("run 1000"), "ran 1000 0");
    EXPECT_EQ(server.Ask("run 10"), "ran 10 0");
    EXPECT_EQ(server.Ask("stats"), "stats served=1000 refused=0");

    // A hub the server does not know is not served, though it reaches the service.
    {
        Child stranger(PeerCommand(spaces.Name(1), "0x0A4D0003", "7004", "0x0A4D0001", "10.77.0.1"));
        ASSERT_EQ(stranger.ReadLine(), "ready") << stranger.Rest();
        EXPECT_EQ(stranger.Ask("run 1"), "ran 0 1");
        EXPECT_EQ(stranger.Finish(), 0);
    }
    EXPECT_EQ(server.Ask("stats"), "stats served=1000 refused=1");

    EXPECT_EQ(server.Finish(), 0);
    const std::string first = client.Ask("probe");
    EXPECT_EQ(first.rfind("probe fail dead=1", 0), 0u) << first;
    const std::string second = client.Ask("probe");
    EXPECT_EQ(second.rfind("probe fail dead=1", 0), 0u) << second;
    EXPECT_LT(ProbeMilliseconds(second), 100) << "a mostly dead host is refused without sending";
    EXPECT_EQ(client.Finish(), 0);
    EXPECT_EQ(client.ReadLine(), "stats served=10 refused=0");
}

}  // namespace
