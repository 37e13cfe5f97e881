// The change counters of a registry file, shared by every process that uses the file.
#include "platform/RegistryChanges.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform::registry_detail {

namespace {

static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free,
              "the counters are shared between processes, so they must not need a lock");

constexpr std::size_t kBegun = 0;
constexpr std::size_t kEnded = 1;
constexpr off_t kFileSize = 2 * sizeof(std::uint64_t);

// Opens the file, creating it with the database's permissions and owner so
// that every user of the database can share it.
int OpenFile(const std::string& path, const struct stat& database) {
    const mode_t mode = database.st_mode & 0666;
    const int created = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (created >= 0) {
        // The creator's umask must not narrow who may open it.
        if (::fchmod(created, mode) != 0 ||
            (::geteuid() == 0 && ::fchown(created, database.st_uid, database.st_gid) != 0)) {
            ::close(created);
            return -1;
        }
        return created;
    }
    if (errno != EEXIST)
        return -1;
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

// Takes the lock that every process holds while it has the file open. When no
// other process has it open, no write can be under way, so a count of writes
// begun and never ended (their writer died) is forgotten first.
bool Share(int file, std::uint64_t* counters) {
    if (::flock(file, LOCK_EX | LOCK_NB) == 0)
        std::atomic_ref(counters[kEnded]).store(std::atomic_ref(counters[kBegun]).load());
    while (::flock(file, LOCK_SH) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<RegistryChanges> RegistryChanges::Open(const std::string& database) {
    struct stat databaseStatus {};
    if (::stat(database.c_str(), &databaseStatus) != 0)
        return nullptr;
    const int file = OpenFile(database + "-changes", databaseStatus);
    if (file < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(file, &status) != 0 || (status.st_size < kFileSize && ::ftruncate(file, kFileSize) != 0)) {
        ::close(file);
        return nullptr;
    }
    void* mapping = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (mapping == MAP_FAILED) {
        ::close(file);
        return nullptr;
    }
    std::unique_ptr<RegistryChanges> changes(new RegistryChanges(file, static_cast<std::uint64_t*>(mapping)));
    if (!Share(file, changes->m_counters))
        return nullptr;
    return changes;
}

RegistryChanges::~RegistryChanges() {
    ::munmap(m_counters, kFileSize);
    ::close(m_file);
}

void RegistryChanges::BeginWrite() { std::atomic_ref(m_counters[kBegun]).fetch_add(1); }

void RegistryChanges::EndWrite() { std::atomic_ref(m_counters[kEnded]).fetch_add(1); }

namespace {

// Ended is read first: it never passes begun, so equal values mean that no
// write was under way when ended was read and none began before begun was.
std::optional<std::uint64_t> Compare(std::uint64_t ended, const std::uint64_t* counters) {
    const std::uint64_t begun = std::atomic_ref(counters[kBegun]).load();
    if (begun != ended)
        return std::nullopt;
    return begun;
}

}  // namespace

std::optional<std::uint64_t> RegistryChanges::Quiet() const {
    return Compare(std::atomic_ref(m_counters[kEnded]).load(), m_counters);
}

std::optional<std::uint64_t> RegistryChanges::QuietAfterRead() const {
    // A read-modify-write that changes nothing: unlike a load, it also keeps
    // the reads before it from moving past it.
    return Compare(std::atomic_ref(m_counters[kEnded]).fetch_add(0), m_counters);
}

}  // namespace platform::registry_detail
