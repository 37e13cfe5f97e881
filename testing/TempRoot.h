// A fresh data root for one test: a temporary folder (in memory where the
// machine has /dev/shm) that TOVRA_ROOT, TOVRA_REGISTRY, TOVRA_EVENTLOG and
// TOVRA_PRIVILEGED_LOG point into while the object lives. The previous values
// come back and the folder is removed when it is destroyed.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace testing_support {

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path Registry() const { return m_path / "registry.db"; }
    std::filesystem::path EventLog() const { return m_path / "eventlog.log"; }
    std::filesystem::path PrivilegedLog() const { return m_path / "privileged.log"; }

private:
    void SetVariable(const char* name, const std::string& value);

    std::filesystem::path m_path;
    std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace testing_support
