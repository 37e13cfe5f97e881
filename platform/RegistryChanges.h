// The change counters of a registry file, shared by every process that uses
// the file, which tell a process whether its cached reads are still current.
//
// They live in "<registry file>-changes" beside the database: two 64-bit
// counters in native byte order, `begun` at offset 0 and `ended` at offset 8,
// mapped shared by each process and used only through lock-free atomics.
// Every write to the database counts one in `begun` before it touches the
// database and one in `ended` once it has committed or failed, so while both
// are equal no write is under way and the database holds what it held when
// they last had that value. A writer that dies mid-write leaves `begun` ahead
// for good, which only stops every cache from being used; the first process
// to open the file while no other process has it open sets them equal again.
//
// Not thread-safe on its own: the registry store serialises every use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::registry_detail {

class RegistryChanges {
public:
    // Opens or creates the counters of the database at path, which must
    // exist: a new file gets the database's permissions and owner. Null when
    // the file cannot be opened, sized or mapped.
    static std::unique_ptr<RegistryChanges> Open(const std::string& database);

    ~RegistryChanges();
    RegistryChanges(const RegistryChanges&) = delete;
    RegistryChanges& operator=(const RegistryChanges&) = delete;

    // A write is about to touch the database.
    void BeginWrite();
    // The write begun last has committed or failed, or its connection is closed.
    void EndWrite();

    // The counters' common value while no write is under way; none while one is.
    [[nodiscard]] std::optional<std::uint64_t> Quiet() const;
    // Quiet, read only once everything this thread read before is complete,
    // for the check that follows a read of the database.
    [[nodiscard]] std::optional<std::uint64_t> QuietAfterRead() const;

private:
    RegistryChanges(int file, std::uint64_t* counters) : m_file(file), m_counters(counters) {}

    int m_file;
    std::uint64_t* m_counters;  // begun, ended: in the shared mapping
};

}  // namespace platform::registry_detail
