// A fresh data root for one test.
#include "testing/TempRoot.h"

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

// Where data roots are made: in memory where the machine has a memory-backed folder, since
// simulated devices rewrite their files after every change and a disk makes that slow.
std::filesystem::path RootsFolder() {
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

}  // namespace

TempRoot::TempRoot() {
    std::string pattern = (RootsFolder() / "tovra-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary data root");
    m_path = pattern;
    SetVariable("TOVRA_ROOT", m_path.string());
    SetVariable("TOVRA_REGISTRY", Registry().string());
    SetVariable("TOVRA_EVENTLOG", EventLog().string());
    SetVariable("TOVRA_PRIVILEGED_LOG", PrivilegedLog().string());
}

TempRoot::~TempRoot() {
    for (const auto& [name, value] : m_saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TempRoot::SetVariable(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    m_saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
}

}  // namespace testing_support
