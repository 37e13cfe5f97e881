// pellam: the web configuration server of the hub.
#include "platform/Paths.h"
#include "platform/StopSignals.h"
#include "platform/ThreadStart.h"
#include "reporter/Quibb.h"
#include "webconfig/Server.h"
#include "webconfig/Session.h"
#include "webconfig/Settings.h"
#include "webconfig/WebLog.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Crashes are reported from the very start, before main runs.
const QuibbFilter g_previousFilter = InitStackTraceLibrary();

// Printed to standard output for --help or -h, and to standard error after a --root with no
// folder.
constexpr char kUsage[] =
    "Usage: pellam [-debug] [-log] [--root FOLDER]\n"
    "\n"
    "Serves the hub's configuration pages over HTTP.\n"
    "  -debug          trace every registry operation of the pages\n"
    "  -log            also write the trace to the program's file name + \".log\"\n"
    "  --root FOLDER   serve the pages of FOLDER instead of Root beside the program\n"
    "\n"
    "Settings (HKLM\\Software\\Orvik Systems\\Tovra\\WebConfig): Port (default 80),\n"
    "Login (the password, default Mureb, stored as a hash), CookieTimeout (seconds a\n"
    "login lasts, default 28800, 0 for ever), MaxBody (largest form post, default\n"
    "1048576), TelnetPort (the hub console's port, default Telnet\\TelnetPort or 123).\n"
    "SIGINT or SIGTERM ends the server.\n";

// Exit status for a bad command line, kept apart from the 1 returned when startup fails.
constexpr int kExitUsage = 2;

struct Options {
    bool debug = false;
    bool log = false;
    std::string root;
    bool help = false;
    bool rootMissing = false;  // --root was given without its folder
};

// Unknown arguments only warn, and parsing goes on. A repeated option overrides the earlier one,
// and a later "--root X" clears a missing-folder flag set by an earlier one.
Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-debug") {
            options.debug = true;
        } else if (argument == "-log") {
            options.log = true;
        } else if (argument == "--root") {
            // For example, "pellam --root" has argc 2, and i 1 gives rootMissing true.
            options.rootMissing = i + 1 == argc;
            if (!options.rootMissing)
                options.root = argv[++i];
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else {
            std::fprintf(stderr, "Warning: Unrecognized command line option `%s`!\nUse -debug or -log instead.\n",
                         argument.c_str());
        }
    }
    return options;
}

// The folder that holds the program.
std::string ProgramFolder(const std::string& program) {
    // Only '/' separates folders: "/opt/p/pellam" gives "/opt/p", "pellam" gives ".", and
    // "/pellam" gives "", which makes the root "/Root/".
    const size_t slash = program.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}

bool IsFolder(const std::string& path) { return platform::QueryFile(path).kind == platform::FileKind::kDirectory; }

// The log file: the program's file name with its extension replaced by ".log"
// (or ".log" added when it has none).
std::string LogFileOf(const std::string& program) {
    // A dot counts only after the last slash: "/opt/p.d/pellam" gives "/opt/p.d/pellam.log", while
    // "/opt/pellam.exe" gives "/opt/pellam.log".
    const size_t slash = program.find_last_of('/');
    const size_t dot = program.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return program.substr(0, dot) + ".log";
    return program + ".log";
}

void StartLog(webconfig::WebLog& log, const std::string& program) {
    // Without the program's path the trace stays on standard output only.
    if (program.empty()) {
        log.Printf("Warning: Unable to detect executable path. Logging is turned OFF!");
        return;
    }
    const std::string file = LogFileOf(program);
    if (log.OpenFile(file))
        log.Printf("Logging output to `%s`.", file.c_str());
    else
        log.Printf("Warning: Unable to open log file `%s`! Log to file is OFF!", file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    (void)g_previousFilter;
    const Options options = ParseOptions(argc, argv);
    // Help is checked first, so it wins over a --root with no folder.
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.rootMissing) {
        std::fprintf(stderr, "pellam: --root needs the folder of the pages\n%s", kUsage);
        return kExitUsage;
    }
    webconfig::WebLog log;
    const std::string program = platform::ModulePath();
    // The log file is opened before the first trace line, so the version banner reaches it too.
    if (options.log)
        StartLog(log, program);
    log.Printf("%s %s - web configuration server (built %s)", webconfig::kProgramName, webconfig::kProgramVersion,
               __DATE__);

    // SIGINT and SIGTERM are taken by one thread, which stops the server.
    if (!platform::BlockStopSignals()) {
        std::fputs("pellam: the stop signals cannot be blocked\n", stderr);
        return 1;
    }

    webconfig::ServerOptions serverOptions;
    // By default the pages come from Root beside the program, with a trailing slash; a folder
    // given with --root is used exactly as written.
    serverOptions.root = options.root.empty() ? ProgramFolder(program) + "/Root/" : options.root;
    log.Printf("Root=%s", serverOptions.root.c_str());
    // Checked before the settings are read and the port is opened.
    if (!IsFolder(serverOptions.root)) {
        std::fprintf(stderr, "pellam: no pages to serve: '%s' is not a folder\n", serverOptions.root.c_str());
        return 1;
    }
    serverOptions.settings = webconfig::ReadWebSettings(log);
    serverOptions.debug = options.debug;
    webconfig::Server server(serverOptions, log);
    if (!server.Listen())
        return 1;

    // Runs alongside Run, waits for SIGINT or SIGTERM, and then calls Stop, which lets Run return.
    std::thread signalThread = platform::StartThread([&server] {
        static_cast<void>(platform::WaitForStopSignal());
        server.Stop();
    });
    // Blocks the main thread while the server serves connections.
    server.Run();
    signalThread.join();
    // Closes the log file explicitly, before the end of main; the WebLog destructor would also
    // close it.
    log.CloseFile();
    return 0;
}
