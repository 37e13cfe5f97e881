// Requested names: kept inside the root, never shortened, typed by their final path.
#include "webconfig/DocumentRoot.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace webconfig {
namespace {

// Each name goes through DocumentRoot::CleanName, and nullopt means the name is refused, not
// altered. Leading slashes and backslashes are dropped, and inner backslashes become slashes, so
// "//sub\\page.html" gives "sub/page.html". An empty name or "/" gives "index.html".
TEST(DocumentRoot, CleansOrRefusesRequestedNames) {
    struct Case {
        std::string requested;
        std::optional<std::string> expected;
    };
    // A refused name is one with any "..", a leading dot, or a control byte (NUL, CR, DEL). Length
    // is checked before anything else: 260 characters pass whole, but the 261-character name is
    // refused rather than cut.
    const Case cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"settings.html", "settings.html"},
        {"//sub\\page.html", "sub/page.html"},
        {"\\\\page.html", "page.html"},
        {"../etc/passwd", std::nullopt},
        {"sub/../../x.html", std::nullopt},
        {"a..b.html", std::nullopt},
        {".hidden.html", std::nullopt},
        {"/.htpasswd", std::nullopt},
        {std::string("page\0.html", 10), std::nullopt},
        {"page\r.html", std::nullopt},
        {"page\x7f.html", std::nullopt},
        {std::string(260, 'a'), std::string(260, 'a')},
        {std::string(256, 'a') + ".html", std::nullopt},  // 261 characters: refused, not cut to ".htm"
    };
    for (const Case& test : cases) {
        // The trace is cut to 40 characters so that the long cases stay readable in a failure
        // message.
        SCOPED_TRACE(test.requested.substr(0, 40));
        EXPECT_EQ(test.expected, DocumentRoot::CleanName(test.requested));
    }
}

// Extensions match without regard to case (".HTM", ".PNG", ".HTCL"). A name with no extension is
// typed as a text/html template, and "dir.v2/page" shows that a dot in a folder name is not an
// extension.
TEST(DocumentRoot, TypesByExtensionIgnoringCase) {
    struct Case {
        const char* name;
        FileKind kind;
        const char* type;
    };
    const Case cases[] = {
        {"index", FileKind::kTemplate, "text/html"},       {"a.HTM", FileKind::kTemplate, "text/html"},
        {"dir.v2/page", FileKind::kTemplate, "text/html"}, {"notes.txt", FileKind::kPlain, "text/plain"},
        {"logo.PNG", FileKind::kPlain, "image/png"},       {"photo.jpeg", FileKind::kPlain, "image/jpeg"},
        {"photo.jpg", FileKind::kPlain, "image/jpeg"},     {"anim.gif", FileKind::kPlain, "image/gif"},
        {"lib.HTCL", FileKind::kHidden, nullptr},          {"data.bin", FileKind::kPlain, "application/octet-stream"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const ContentType type = ContentTypeOf(test.name);
        EXPECT_EQ(test.kind, type.kind);
        // EXPECT_STREQ compares C strings and passes on two nulls, which covers the hidden kind
        // that has no type.
        EXPECT_STREQ(test.type, type.type);
    }
}

// Inside the root are a mixed-case file, a subfolder, and three links: one to a file outside, one
// to a file inside, and one to the folder above the root.
TEST(DocumentRoot, ResolvesOnlyRegularFilesInsideTheRoot) {
    testing_support::TempRoot temp;
    const std::filesystem::path root = temp.Path() / "Root";
    std::filesystem::create_directories(root / "sub");
    std::ofstream(root / "Page.html") << "page";
    std::ofstream(root / "sub" / "inner.txt") << "inner";
    std::ofstream(temp.Path() / "secret.html") << "secret";
    std::filesystem::create_symlink(temp.Path() / "secret.html", root / "escape.html");
    std::filesystem::create_symlink(root / "Page.html", root / "alias.html");
    std::filesystem::create_symlink(temp.Path(), root / "up");

    const DocumentRoot documents(root.string());
    // Resolve is expected to return canonical paths, so the expectations start from the canonical
    // root and not from the temporary path as it was spelled.
    const std::string real = std::filesystem::canonical(root).string();
    // Lookup ignores case, but the path that comes back keeps the case of the name on disk.
    EXPECT_EQ(real + "/Page.html", documents.Resolve("page.html")) << "found without regard to case";
    EXPECT_EQ(real + "/sub/inner.txt", documents.Resolve("/sub\\inner.txt"));
    EXPECT_EQ(real + "/Page.html", documents.Resolve("alias.html")) << "a link inside the root is followed";
    EXPECT_FALSE(documents.Resolve("escape.html")) << "a link out of the root";
    EXPECT_FALSE(documents.Resolve("up/secret.html")) << "a folder link out of the root";
    // A name that resolves to a folder is refused, since only regular files count.
    EXPECT_FALSE(documents.Resolve("sub")) << "a folder";
    EXPECT_FALSE(documents.Resolve("missing.html"));
}

}  // namespace
}  // namespace webconfig
