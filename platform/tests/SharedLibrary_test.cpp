// Tests of shared libraries: an export of a loaded library is found, and an empty or missing
// library finds nothing.
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SharedLibraryTest, FindsTheExportsOfALoadedLibraryAndNothingElse) {
    const SharedLibrary math("libm.so.6");
    ASSERT_TRUE(math.IsLoaded());
    using Function = double (*)(double);
    const auto cosine = reinterpret_cast<Function>(math.FindExport("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(math.FindExport("no_such_export_here"), nullptr);

    for (const char* path : {"", "/no/such/library.so"}) {
        const SharedLibrary missing(path);
        EXPECT_FALSE(missing.IsLoaded()) << path;
        EXPECT_EQ(missing.FindExport("cos"), nullptr) << path;
    }
}

}  // namespace
}  // namespace platform
