// LayerRules: which folder of the source tree may include which, read from the rules file
// (layers.txt at the project root), and the check of every source file against them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// One include that the rules refuse, or one file that no rule covers.
struct LayerViolation {
    std::string file;     // path from the project root
    int line = 0;         // 1-based; 0 for a file outside every listed folder
    std::string include;  // the text between the quotes
    std::string reason;
};

class LayerRules {
public:
    // Reads the rules text. False, with the line number and the fault in the message, on a
    // line that is not a rule or a folder listed twice.
    [[nodiscard]] bool Parse(const std::string& text, std::string* error);

    // The violations of the source files (.h, .hpp, .c, .cpp, .inl) under the root; build
    // folders (those holding a CMakeCache.txt) and hidden folders are skipped.
    std::vector<LayerViolation> CheckTree(const std::filesystem::path& root) const;

    // The violations of one file, given by its path from the root and its text.
    std::vector<LayerViolation> CheckFile(const std::filesystem::path& root, const std::string& file,
                                          const std::string& text) const;

private:
    enum class Kind { Layer, Beside, Helpers, Top };
    struct Folder {
        std::string path;
        Kind kind = Kind::Layer;
        int level = 0;                     // position in the chain, for layers
        std::vector<std::string> allowed;  // for beside and helpers folders
    };

    [[nodiscard]] bool ParseLine(const std::string& line, std::string* error);
    void AddFolder(Folder folder);
    const Folder* FolderOf(const std::string& file) const;
    const Folder* Find(const std::string& path) const;
    // Where an include text leads, as a path from the root; empty when it names no file of the
    // tree (a system or generated header).
    static std::string Resolve(const std::filesystem::path& root, const std::string& file, const std::string& include);
    // Why the include is refused, or empty when it is allowed.
    std::string Judge(const std::string& file, const std::string& target) const;
    bool MayInclude(const Folder& from, const Folder& to) const;

    std::vector<Folder> m_folders;
    std::vector<std::string> m_duplicates;
    int m_nLevels = 0;
};

}  // namespace testing_support
