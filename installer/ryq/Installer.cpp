// The installer's start-up, script and end.
#include "installer/ryq/Installer.h"

#include "installer/operators/ComputingOperators.h"
#include "installer/script/ConsoleHost.h"
#include "installer/script/Interpreter.h"
#include "installer/system/InstallerState.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/StandardStreams.h"
#include "updateserver/archive/FileArchiveReader.h"

#include <cstdio>
#include <optional>

namespace ryq {
namespace {

void ShowInstallerMessage(const char* caption, const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", caption, text.c_str());
    std::fflush(stderr);
}

// Binds the console: the three standard streams must be open, and they are
// made unbuffered. The number of the failing step, or 0.
int OpenConsole() {
    struct Step {
        std::FILE* stream;
        int failure;
    };
    const Step steps[] = {{stdout, 38}, {stdin, 50}, {stderr, 62}};
    for (const Step& step : steps) {
        if (!platform::IsStreamOpen(step.stream))
            return step.failure;
        std::setvbuf(step.stream, nullptr, _IONBF, 0);
    }
    return 0;
}

// The setup script's text from the archive at path, or the message that says why not.
std::optional<std::string> ReadSetupScript(const std::string& path, std::string& message) {
    archive::FileArchiveReader reader;
    if (!reader.Open(path)) {
        message = "Invalid installer archive!";
        return std::nullopt;
    }
    const archive::ArchiveNode* node = reader.Root().FindChild(kSetupEntry);
    auto stream = node != nullptr && !node->IsDirectory() ? reader.OpenEntry(*node) : nullptr;
    if (!stream) {
        message = "Unable to open setup file!";
        return std::nullopt;
    }
    // The content is taken as it comes, so the room it takes is what the archive really holds,
    // whatever size its directory claims; it must come to exactly that size.
    std::string text;
    char piece[4096];
    for (std::size_t count; !stream->Failed() && (count = stream->Read(piece, sizeof piece)) > 0;)
        text.append(piece, count);
    if (text.size() != stream->Size() || stream->Failed()) {
        message = "Unable to read setup info!";
        return std::nullopt;
    }
    return text;
}

}  // namespace

bool WantsConsole(const InstallerOptions& options) {
    return options.commandLine.find("-console") != std::string::npos ||
           platform::QueryFile(options.ownPath + ".console").kind != platform::FileKind::kMissing;
}

int RunInstaller(const InstallerOptions& options) {
    std::FILE* log = nullptr;
    if (WantsConsole(options)) {
        if (const int failure = OpenConsole())
            ShowInstallerMessage("UseConsole", "UseConsole -> " + std::to_string(failure) + "\n");
        log = std::fopen((options.ownPath + ".log").c_str(), "a");
        if (log != nullptr)
            std::fprintf(log, "---Run at %s", CTimeText(platform::WallTime()).c_str());
    }
    std::string message;
    const std::optional<std::string> script = ReadSetupScript(options.ownPath, message);
    if (!script) {
        ShowInstallerMessage(kInstallerCaption, message);
        if (log != nullptr)
            std::fclose(log);
        return kInstallerFailed;
    }
    bool cutShort = false;
    {
        ConsoleHost host(log);
        Interpreter interpreter(host, kSetupLimits);
        InstallerState state{options.ownPath};
        AddInstallerOperators(interpreter, state);
        static_cast<void>(interpreter.Run(*script));
        cutShort = interpreter.CutShort();
    }
    if (log != nullptr)
        std::fclose(log);
    return cutShort ? kInstallerFailed : kInstallerRan;
}

}  // namespace ryq
