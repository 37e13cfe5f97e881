// Tests of the small system services the installer uses: the kernel's release, unique files
// and whether a standard stream is open.
#include "platform/StandardStreams.h"
#include "platform/SystemVersion.h"
#include "platform/TemporaryFile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include <unistd.h>

#include "testing/TempRoot.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(SystemVersionTest, TheKernelReleaseBeginsWithItsMajorNumber) {
    const std::string release = KernelRelease();
    ASSERT_FALSE(release.empty());
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(release[0]))) << release;
}

TEST(TemporaryFileTest, EachFileIsNewEmptyAndTheOwnersAlone) {
    testing_support::TempRoot root;
    // Both files share one prefix inside a fresh temporary root, so only the generated part of
    // each name can tell them apart.
    const std::string prefix = (root.Path() / "target.ryq-").string();
    const std::optional<std::string> first = CreateUniqueFile(prefix);
    const std::optional<std::string> second = CreateUniqueFile(prefix);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->rfind(prefix, 0), 0u);
    // The generated part is exactly six characters appended to the prefix.
    EXPECT_EQ(first->size(), prefix.size() + 6);
    EXPECT_EQ(fs::file_size(*first), 0u);
    // Masking with perms::all keeps only the permission bits, which must be owner read and write
    // alone.
    EXPECT_EQ(fs::status(*first).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(CreateUniqueFile((root.Path() / "missing" / "x").string()));
}

TEST(StandardStreamsTest, AStreamIsOpenUntilItsDescriptorIsClosed) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::FILE* stream = ::fdopen(ends[1], "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(IsStreamOpen(stream));
    // The FILE object still exists after this close, yet the answer must turn to false.
    ASSERT_EQ(::close(ends[1]), 0);
    EXPECT_FALSE(IsStreamOpen(stream));
    std::fclose(stream);
    ::close(ends[0]);
}

}  // namespace
}  // namespace platform
