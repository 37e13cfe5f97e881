// The update server program.
#include "updateserver/kilnor/KilnorApp.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/Paths.h"
#include "platform/ShellOpen.h"
#include "updateserver/archive/DebugLog.h"
#include "updateserver/ftp/FtpServer.h"
#include "updateserver/http/HttpServer.h"
#include "updateserver/kilnor/KilnorLog.h"
#include "updateserver/kilnor/KilnorOptions.h"

namespace kilnor {

// Printed for --version. The second line joins a version macro supplied at build time by
// string-literal concatenation, so the whole text is one constant; the first line is exactly 32
// characters plus its newline.
const char* const kAboutText =
    "Software Update FTP Server v3.02\n"
    "Tovra update server " TOVRA_VERSION_TEXT ": serves firmware images, the installer and the manuals\n";

namespace {

// The title shown when the archive has no version text, it cannot be opened, or its first line is
// empty.
constexpr char kDefaultTitle[] = "FTP Server v3";
// At most this many bytes of the version text are read, so a first line longer than 511 bytes is
// cut there.
constexpr size_t kTitleLimit = 511;
// The HTTP server takes the first free port of this many from the one asked for.
constexpr int kHttpPortAttempts = 20;
// How often Run looks at the stop flag; a stop request is noticed within about this time.
constexpr auto kStopPoll = std::chrono::milliseconds(100);

// The first line of the archive's version text, or the program's own title.
std::string ReadTitle(const archive::FileArchiveReader& reader) {
    // Archive names are looked up with a leading backslash here. A missing entry and an entry that
    // fails to open both fall back to the default title.
    const archive::ArchiveNode* node = reader.Find("\\version.txt");
    auto stream = node ? reader.OpenEntry(*node) : nullptr;
    if (!stream)
        return kDefaultTitle;
    std::string text(kTitleLimit, '\0');
    size_t length = 0;
    // Reads until the buffer is full or Read returns 0, since one Read may return fewer bytes than
    // asked.
    for (size_t count; length < text.size() && (count = stream->Read(text.data() + length, text.size() - length)) > 0;)
        length += count;
    text.resize(length);
    // Cuts at the first CR or LF. With none, find_first_of gives npos and substr keeps everything.
    // For "\r\nX" the result is empty, which gives the default title.
    text = text.substr(0, text.find_first_of("\r\n"));
    return text.empty() ? kDefaultTitle : text;
}

std::string ReadMeUrl(uint16_t port) {
    std::string url = "http://127.0.0.1";
    if (port != 80)
        url += ":" + std::to_string(port);
    return url + "/www/index.htm";
}

// A failed open is only reported on err; the servers keep running.
void Open(const KilnorOptions& options, const std::string& target, std::ostream& err) {
    if (!platform::OpenWithProgram(options.openProgram, target))
        err << "Unable to start '" << options.openProgram << "' to open " << target << "\n";
}

// Starts the HTTP server for the archive's web pages and shows the read-me's address.
std::unique_ptr<updateserver::HttpServer> StartWebPages(const archive::FileArchiveReader& reader,
                                                        const KilnorOptions& options, KilnorLog& log,
                                                        std::ostream& err) {
    updateserver::HttpSettings settings;
    settings.port = options.httpPort;
    settings.bindAddress = options.bindAddress;
    auto server = std::make_unique<updateserver::HttpServer>(reader, settings);
    // Returns the port actually bound, or 0 when none of the 20 ports from options.httpPort is
    // free.
    const uint16_t port = server->StartOnPortOrNext(kHttpPortAttempts);
    if (port == 0) {
        // The upper bound is clamped, so httpPort 65530 logs "65530 to 65535" rather than a port
        // past the range.
        log.Printf("HTTP server not started: ports %d to %d are in use.\n", options.httpPort,
                   std::min(options.httpPort + kHttpPortAttempts - 1, 65535));
        return nullptr;
    }
    const std::string url = ReadMeUrl(port);
    log.Printf("ReadMe (html): %s\n", url.c_str());
    // The URL is logged before the opener starts, so the log shows it even when opening fails.
    if (options.openReadMe)
        Open(options, url, err);
    return server;
}

// Shows the read-me manual, extracting it for the opener when asked to.
void OfferManual(const archive::FileArchiveReader& reader, const KilnorOptions& options, KilnorLog& log,
                 std::ostream& err) {
    // Without --readme, the manual is only named in the log and nothing is extracted.
    if (!options.openReadMe) {
        log.Printf("ReadMe (pdf): pdf\\index.pdf, opened with --readme\n");
        return;
    }
    std::error_code error;
    // The error_code overload reports a missing temporary directory through error instead of
    // throwing.
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        err << "Unable to locate a TEMP directory!\n";
        return;
    }
    const std::string target = (folder / "readme.pdf").string();
    std::string why;
    // Extracts the archive entry to a file because the opener needs a real path; why receives the
    // reader's reason on failure.
    if (!reader.Copy("pdf\\index.pdf", target, &why)) {
        err << "Unable to extract pdf file to TEMP directory! (" << why << ")\n";
        return;
    }
    log.Printf("ReadMe (pdf): %s\n", target.c_str());
    Open(options, target, err);
}

}  // namespace

// The order matters. Help and version answers return before any archive is opened. Every failure
// after the debug log opens closes it again. The FTP server must start, or Run returns 1 before
// HTTP is tried. Web pages take precedence over the PDF manual, and only one of the two is
// offered. On stop, HTTP is stopped before FTP and the debug log is closed last.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
        const std::atomic<bool>& stop) {
    std::string error;
    const auto options = ParseOptions(arguments, error);
    if (!options) {
        err << "kilnor: " << error << "\n" << kUsage;
        // Exit status 2 for a wrong command line, with the usage text after the reason.
        return 2;
    }
    if (options->showHelp || options->showVersion) {
        // When both --help and --version are given, help wins.
        out << (options->showHelp ? kUsage : kAboutText);
        return 0;
    }
    // An empty archive path means the archive appended to this program's own file.
    const std::string path = options->archivePath.empty() ? platform::ModulePath() : options->archivePath;
    archive::OpenDebugLogFromEnvironment();
    archive::FileArchiveReader reader;
    if (!reader.Open(path)) {
        err << "Unable to open archive!\nkilnor: " << path << ": " << reader.OpenError() << "\n";
        archive::CloseDebugLog();
        return 1;
    }
    KilnorLog log(out);
    // The title is the first line of output, before the FTP lines.
    log.Write(ReadTitle(reader) + "\n");
    updateserver::FtpSettings ftpSettings;
    ftpSettings.port = options->ftpPort;
    ftpSettings.bindAddress = options->bindAddress;
    updateserver::FtpServer ftp(reader, log, ftpSettings);
    if (!ftp.Start()) {
        err << "Unable to open server! (port may be in use)\nkilnor: FTP port " << options->ftpPort
            << " cannot be opened\n";
        archive::CloseDebugLog();
        return 1;
    }
    log.Printf("FTP Software Update Server v3.02\n");
    log.Printf("FTP server ready on port %d.\n", options->ftpPort);
    std::unique_ptr<updateserver::HttpServer> http;
    if (reader.Find("\\www\\index.htm"))
        http = StartWebPages(reader, *options, log, err);
    else if (reader.Find("\\pdf\\index.pdf"))
        OfferManual(reader, *options, log, err);
    // If stop is already set, Run returns right after starting the servers.
    while (!stop.load())
        std::this_thread::sleep_for(kStopPoll);
    if (http)
        http->Stop();
    ftp.Stop();
    archive::CloseDebugLog();
    return 0;
}

}  // namespace kilnor
