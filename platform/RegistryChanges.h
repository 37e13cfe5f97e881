// The change marker of a registry file: the header of SQLite's write-ahead
// log index, which tells a process whether its cached reads are still current.
//
// Every connection to the database, in any process, through any name that
// reaches the same log (the file's own path or a symbolic link to it) and by
// any program that writes it with SQLite, rewrites this header in the shared
// index when it commits, before its commit returns. A commit that changes
// nothing, a rolled-back transaction and a writer killed before its commit
// leave it as it was. The header is kept twice: a committer writes the second
// copy, then the first, so while the two differ a commit is being published
// (or its writer died doing so, until the next reader of the database
// repairs the index).
//
// Not thread-safe: the registry store serialises every use. The index belongs
// to the database connection, which must outlive this object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace platform::registry_detail {

class RegistryChanges {
public:
    // Watches the index mapped at index (null: the connection has none, and
    // no read can be answered from memory).
    explicit RegistryChanges(void* index) : m_index(static_cast<std::uint32_t*>(index)) {}

    // A number that stays the same while the database is unchanged and moves
    // on with every change this process notices; none while a commit is being
    // published or when the index cannot be read. Asked again after a read of
    // the database, it still gives the number asked before only when that read
    // saw the same state: the read took its snapshot from this same header,
    // and a later look at a location never sees an older value than an
    // earlier one did.
    [[nodiscard]] std::optional<std::uint64_t> Current();

private:
    static constexpr std::size_t kHeaderWords = 12;
    using Header = std::array<std::uint32_t, kHeaderWords>;

    std::uint32_t* m_index;
    Header m_seen{};            // the header last read whole
    std::uint64_t m_count = 0;  // moved on each time m_seen changes
};

}  // namespace platform::registry_detail
