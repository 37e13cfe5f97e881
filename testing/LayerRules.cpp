// LayerRules: reading the rules file and judging each include of the tree against it.
#include "testing/LayerRules.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace testing_support {

namespace {

std::vector<std::string> Words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

bool IsSourceFile(const std::filesystem::path& path) {
    static const char* const kExtensions[] = {".h", ".hpp", ".c", ".cpp", ".inl"};
    const std::string extension = path.extension().string();
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char* known) { return extension == known; });
}

// Whether the path lies in the folder (or is the folder).
bool IsInside(const std::string& path, const std::string& folder) {
    // The character after the prefix must be '/', so "src/net/a.h" is inside "src/net" but
    // "src/network/a.h" is not. A path equal to the folder fails the size test.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool IsTestFile(const std::string& file) { return file.find("/tests/") != std::string::npos; }

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool LayerRules::Parse(const std::string& text, std::string* error) {
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!ParseLine(line, error)) {
            *error = "line " + std::to_string(number) + ": " + *error;
            return false;
        }
    }
    // Duplicates are checked only once every line has parsed, and only the first one is reported.
    if (!m_duplicates.empty()) {
        *error = "folder listed twice: " + m_duplicates.front();
        return false;
    }
    return true;
}

bool LayerRules::ParseLine(const std::string& line, std::string* error) {
    // Text from '#' on is dropped; with no '#', find gives npos and the whole line is kept.
    const std::string text = line.substr(0, line.find('#'));
    std::vector<std::string> words = Words(text);
    if (words.empty())
        return true;
    const std::string keyword = words.front();
    words.erase(words.begin());
    if (keyword == "layer" || keyword == "top") {
        if (words.empty()) {
            *error = "'" + keyword + "' names no folder";
            return false;
        }
        const Kind kind = keyword == "layer" ? Kind::Layer : Kind::Top;
        for (const std::string& path : words)
            AddFolder(Folder{path, kind, m_nLevels, {}});
        // Only layer lines move the chain up; a top line between them leaves the levels as they
        // are.
        m_nLevels += kind == Kind::Layer ? 1 : 0;
        return true;
    }
    if (keyword == "beside" || keyword == "helpers") {
        // The first word must end in the colon and have at least one character before it, as in
        // "beside tools: core". An empty allowed list is accepted.
        if (words.empty() || words.front().size() < 2 || words.front().back() != ':') {
            *error = "'" + keyword + "' wants FOLDER: ALLOWED...";
            return false;
        }
        std::string path = words.front();
        path.pop_back();
        words.erase(words.begin());
        AddFolder(Folder{path, keyword == "beside" ? Kind::Beside : Kind::Helpers, 0, words});
        return true;
    }
    *error = "unknown rule '" + keyword + "'";
    return false;
}

void LayerRules::AddFolder(Folder folder) {
    // A duplicate is still added; Parse fails on it once all lines are read.
    if (Find(folder.path) != nullptr)
        m_duplicates.push_back(folder.path);
    m_folders.push_back(std::move(folder));
}

const LayerRules::Folder* LayerRules::Find(const std::string& path) const {
    for (const Folder& folder : m_folders) {
        if (folder.path == path)
            return &folder;
    }
    return nullptr;
}

const LayerRules::Folder* LayerRules::FolderOf(const std::string& file) const {
    const Folder* best = nullptr;
    for (const Folder& folder : m_folders) {
        // The longest matching path wins, so a folder listed inside another folder governs its own
        // files.
        if (IsInside(file, folder.path) && (best == nullptr || folder.path.size() > best->path.size()))
            best = &folder;
    }
    return best;
}

std::string LayerRules::Resolve(const std::filesystem::path& root, const std::string& file,
                                const std::string& include) {
    const std::filesystem::path beside = std::filesystem::path(file).parent_path() / include;
    for (const std::filesystem::path& candidate :
         {beside, std::filesystem::path(include), "App" / std::filesystem::path(include)}) {
        std::error_code ignored;
        if (std::filesystem::is_regular_file(root / candidate, ignored))
            return candidate.lexically_normal().generic_string();
    }
    return {};
}

bool LayerRules::MayInclude(const Folder& from, const Folder& to) const {
    // Both pointers come from FolderOf into m_folders, so pointer equality means the same folder.
    if (&from == &to)
        return true;
    switch (from.kind) {
    case Kind::Top:
        return true;
    case Kind::Layer:
        // A layer includes only strictly lower levels, never a folder of its own level.
        return to.kind == Kind::Layer && to.level < from.level;
    case Kind::Beside:
    case Kind::Helpers:
        return std::find(from.allowed.begin(), from.allowed.end(), to.path) != from.allowed.end();
    }
    return false;
}

std::string LayerRules::Judge(const std::string& file, const std::string& target) const {
    const Folder* from = FolderOf(file);
    const Folder* to = FolderOf(target);
    // An include whose target lies in no listed folder is allowed. CheckFile reports an unlisted
    // including file by itself.
    if (from == nullptr || to == nullptr)
        return {};
    // Code in a top folder counts as test code, as does any file under a tests folder.
    const bool testCode = IsTestFile(file) || from->kind == Kind::Top;
    if (IsTestFile(target) && !testCode)
        return "only test code includes a tests/ header";
    // For test code, a helpers folder's allowed list is not consulted. A helpers folder including
    // its own files falls through to MayInclude, which allows them.
    if (to->kind == Kind::Helpers && from != to) {
        if (testCode)
            return {};
        return "only test code includes the test helpers of " + to->path;
    }
    if (MayInclude(*from, *to))
        return {};
    return from->path + " may not include " + to->path;
}

std::vector<LayerViolation> LayerRules::CheckFile(const std::filesystem::path& root, const std::string& file,
                                                  const std::string& text) const {
    std::vector<LayerViolation> violations;
    if (FolderOf(file) == nullptr) {
        violations.push_back({file, 0, "", "the file lies in no folder of layers.txt"});
        return violations;
    }
    // Only quoted includes match, with spaces allowed around '#'; angle-bracket includes are never
    // checked.
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        std::smatch match;
        if (!std::regex_search(line, match, kInclude))
            continue;
        const std::string target = Resolve(root, file, match[1]);
        // Includes that name no file of the tree, such as system or generated headers, are not
        // judged.
        if (target.empty())
            continue;
        const std::string reason = Judge(file, target);
        if (!reason.empty())
            violations.push_back({file, number, match[1], reason});
    }
    return violations;
}

std::vector<LayerViolation> LayerRules::CheckTree(const std::filesystem::path& root) const {
    std::vector<LayerViolation> violations;
    const std::filesystem::recursive_directory_iterator end;
    for (std::filesystem::recursive_directory_iterator walk(root); walk != end; ++walk) {
        const std::filesystem::path& path = walk->path();
        if (walk->is_directory()) {
            const bool hidden = path.filename().string().starts_with(".");
            if (hidden || std::filesystem::exists(path / "CMakeCache.txt"))
                walk.disable_recursion_pending();
            continue;
        }
        if (!walk->is_regular_file() || !IsSourceFile(path))
            continue;
        // The generic form uses '/', so the path matches the folder paths and the "/tests/" test.
        const std::string file = std::filesystem::relative(path, root).generic_string();
        for (LayerViolation& violation : CheckFile(root, file, ReadFile(path)))
            violations.push_back(std::move(violation));
    }
    return violations;
}

}  // namespace testing_support
