// Shared libraries through dlopen and dlsym.
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

// The handle stays null, so IsLoaded reports false, when the path is empty or dlopen fails.
// RTLD_NOW binds every symbol at load time rather than on first use.
SharedLibrary::SharedLibrary(const std::string& nativePath) {
    if (!nativePath.empty())
        m_handle = ::dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

SharedLibrary::~SharedLibrary() {
    if (m_handle != nullptr)
        ::dlclose(m_handle);
}

void* SharedLibrary::FindExport(const std::string& name) const {
    return m_handle != nullptr ? ::dlsym(m_handle, name.c_str()) : nullptr;
}

}  // namespace platform
