// CNamedHostLookup: this computer's name as objhub was told.
#include "NamedHostLookup.h"

#include <cstring>

bool CNamedHostLookup::OwnHostName(char* buffer, size_t size) {
    if (buffer == nullptr || m_name.size() >= size)
        return false;
    std::memcpy(buffer, m_name.c_str(), m_name.size() + 1);
    return true;
}
