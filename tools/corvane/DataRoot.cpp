// corvane's data root, its lock and its settings registry.
#include "tools/corvane/DataRoot.h"

#include "RegistryAccess/NetRegCommon.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// With --root DIR and no --registry, TOVRA_REGISTRY becomes DIR/registry.db, for example
// /tmp/r/registry.db. An explicit --registry always wins. With neither option, the environment is
// left as it was.
void ApplyDataRoot(const CorvaneOptions& options) {
    if (!options.root.empty()) {
        setenv("TOVRA_ROOT", options.root.c_str(), 1);
        if (options.registry.empty())
            setenv("TOVRA_REGISTRY", (std::filesystem::path(options.root) / "registry.db").c_str(), 1);
    }
    if (!options.registry.empty())
        setenv("TOVRA_REGISTRY", options.registry.c_str(), 1);
}

// An empty name means no configuration file was given, and that passes. Otherwise the file must
// open for reading, and the errno text gives the reason when it does not.
bool CheckConfigFile(const std::string& file, std::string& error) {
    if (file.empty() || std::ifstream(file).is_open())
        return true;
    error = "cannot read the configuration file " + file + ": " + std::strerror(errno);
    return false;
}

// Success is judged by is_directory after the attempt, so a folder that already exists passes. The
// error from create_directories is reported only when nothing exists at the path.
bool MakeRoot(const std::string& root, std::string& error) {
    std::error_code failure;
    std::error_code ignored;
    std::filesystem::create_directories(root, failure);
    if (std::filesystem::is_directory(root, ignored))
        return true;
    error = std::filesystem::exists(root, ignored) ? "the data root " + root + " is not a folder"
                                                   : "cannot make the data root " + root + ": " + failure.message();
    return false;
}

// Makes the registry with the hub's settings key empty: the hub then runs on its built-in
// defaults and records its status there.
bool MakeMissingRegistry(const std::string& file, std::string& error) {
    platform::HKEY key = 0;
    if (platform::CreateRegKey(platform::HKEY_LOCAL_MACHINE, kHubSettingsKey, platform::KEY_ALL_ACCESS, &key,
                               nullptr) != platform::kRegSuccess) {
        error = "cannot make the settings registry " + file + ": " + platform::RegistryFileFailure();
        return false;
    }
    platform::CloseRegKey(key);
    std::printf(
        "corvane: no settings registry at %s: made an empty one there; every setting takes its built-in "
        "default (no boards). `make run` seeds a demonstration data root (tools/corvane/demo/seed-root.sh).\n",
        file.c_str());
    return true;
}

// A missing file is made. An existing one fails only when opening reports kRegIoFailed; any other
// result counts as usable.
bool CheckRegistry(std::string& error) {
    const std::string file = platform::RegistryFile();
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored))
        return MakeMissingRegistry(file, error);
    platform::HKEY key = 0;
    if (platform::OpenRegKey(platform::HKEY_LOCAL_MACHINE, nullptr, platform::KEY_READ, &key) !=
        platform::kRegIoFailed) {
        platform::CloseRegKey(key);
        return true;
    }
    error = "cannot use the settings registry " + file + ": " + platform::RegistryFileFailure();
    return false;
}

}  // namespace

// ApplyDataRoot runs first, so its settings are in the environment before the root and registry
// paths are looked up. The checks stop at the first failure: a missing configuration file ends the
// run before any folder is made, and the lock is taken before the registry is opened or made.
bool PrepareDataRoot(const CorvaneOptions& options, platform::DataRootLock& lock, std::string& error) {
    ApplyDataRoot(options);
    const std::string root = platform::DataRoot();
    return CheckConfigFile(options.hub.configFile, error) && MakeRoot(root, error) && lock.Take(root, &error) &&
           CheckRegistry(error);
}
