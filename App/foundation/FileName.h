// CFileName: one path in a fixed buffer of 260 characters, taken apart and
// put together again (root, directory, name, extension), with queries and
// changes of the file it names and the creation of folders with their
// missing parents.
//
// Paths are written as the hub writes them ("D:\Logs\2026-03-29.log"); '\'
// and '/' both separate components. File-system operations go through the
// platform's path mapping, so "D:\Logs" lives under the data root.
// Texts that would make the path longer than 260 characters are refused and
// leave the path as it was; nothing here throws or traces.
//
// Threading: a value; one thread at a time.
#pragma once

#include <cstdint>
#include <string>

class CFileName {
public:
    static constexpr size_t kMaxPath = 260;
    static constexpr uint32_t kInvalid = 0xFFFFFFFF;
    // Attribute bits of GetAttributes.
    static constexpr uint32_t kAttributeReadOnly = 0x1;
    static constexpr uint32_t kAttributeDirectory = 0x10;
    static constexpr uint32_t kAttributeNormal = 0x80;
    // File types of GetFileType.
    static constexpr uint32_t kTypeDisk = 1;
    static constexpr uint32_t kTypeChar = 2;
    static constexpr uint32_t kTypePipe = 3;

    // The current directory.
    CFileName();
    // At most min(count, 260) characters of `text`; a count below 1 takes the
    // whole text (cut to 260).
    explicit CFileName(const char* text, int32_t count = 0);
    virtual ~CFileName() = default;
    CFileName(const CFileName&) = default;
    CFileName& operator=(const CFileName&) = default;

    // The full file name of the module that holds `address` (the program's
    // own for null).
    static CFileName FromModule(const void* address = nullptr);

    // A text with a directory part is taken as it is; else, with a directory
    // given, the text is placed in that directory; else a file name becomes
    // its full path and an empty text the current directory.
    void Set(const char* text, const char* directory = nullptr);

    const char* c_str() const { return m_path; }
    size_t Length() const;
    bool IsEmpty() const { return m_path[0] == '\0'; }
    // Each false (path unchanged) when the result would not fit.
    bool Append(const char* text);
    bool Append(char c);
    // A separator unless the path is empty or ends in one, then the text.
    bool AppendComponent(const char* text);
    // Removes one trailing separator.
    void StripTrailingBackslash();

    friend CFileName operator+(const CFileName& path, const char* text);

    // The drive ("C:") or, for "\\server\share\...", "\\server\share"; no
    // trailing separator; empty for a server without a share separator.
    CFileName GetRoot() const;
    // The directory part after the drive, with its trailing separator.
    CFileName GetDirectory() const;
    CFileName GetName() const;
    // The extension with its dot.
    CFileName GetExtension() const;
    CFileName GetNameAndExtension() const;
    // The parent folder with its trailing separator.
    CFileName GetDriveAndDirectory() const;
    // The extension equals `extension`, ignoring case and one leading dot on
    // either side.
    bool HasExtension(const char* extension) const;

    // Each rebuilds the path from its parts; false (unchanged) when the
    // result would not fit.
    bool SetName(const char* name);
    bool SetExtension(const char* extension);
    // Name and extension taken from another path.
    bool SetNameAndExtension(const char* path);
    // Drive and directory taken from `directory`, whose last component counts
    // as a folder too.
    bool SetDirectory(const char* directory);

    bool Exists() const;
    bool IsDirectory() const;
    bool IsReadOnly() const;
    // kAttributeDirectory, kAttributeReadOnly, or kAttributeNormal when
    // neither; kInvalid when missing.
    uint32_t GetAttributes() const;
    // 0 when the path exists, else the Windows error code of why not.
    uint32_t GetLastErrorIfMissing() const;
    // The size of a file (cut to 32 bits); kInvalid when it cannot be opened
    // (missing, or a folder).
    uint32_t GetSize() const;
    // kTypeDisk, kTypeChar or kTypePipe; kInvalid when it cannot be opened.
    uint32_t GetFileType() const;
    // Deletes a file (not a folder).
    bool Delete() const;
    // True when the file exists or could be created (a test file is made
    // and removed again).
    bool CanCreate() const;
    // While the file exists, renames the path to "name_1", "name_2", ...
    // (extension kept), so that it ends naming a file that does not exist.
    void MakeUnique();
    bool MakeFullPath();
    // There are no short names here: true when the file exists and the path
    // stays as it is.
    bool MakeShortPath();
    bool ParentIsDirectory() const;
    // Rewrites each component with the spelling stored on disk; false when
    // one does not exist.
    bool MakeLongPath();
    bool CreateDirectory() const;
    bool CreateParentDirectory() const;

private:
    // Replaces the path; false (unchanged) when `text` does not fit.
    bool Assign(const std::string& text);
    std::string NativePath() const;

    char m_path[kMaxPath + 1] = {};
};

// Creates the folder `path` and any missing parents, outermost first. True
// when it exists afterwards (or already did).
bool CreateDirectoryPath(const char* path);

// The system's message text for a Windows error code.
std::string FormatSystemMessage(uint32_t code);
