// A shared library loaded for as long as the object lives, and the exports found in it.
//
// Threading: one owner; the library is let go when the object is destroyed.
#pragma once

#include <string>

namespace platform {

class SharedLibrary {
public:
    // Loads the library (a bare name from the system's library path, else the file); an empty
    // path or a library that cannot be loaded leaves the object empty.
    explicit SharedLibrary(const std::string& nativePath);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    // The address of the named export, or null when the library is not loaded or lacks it.
    void* FindExport(const std::string& name) const;

private:
    void* m_handle = nullptr;
};

}  // namespace platform
