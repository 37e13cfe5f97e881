// EqualsNoCase: ASCII text comparison without regard to case, as class and host names compare.
#pragma once

// Both texts must be non-null.
inline bool EqualsNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const auto ca = static_cast<unsigned char>(*a);
        const auto cb = static_cast<unsigned char>(*b);
        const unsigned la = (ca >= 'A' && ca <= 'Z') ? ca + ('a' - 'A') : ca;
        const unsigned lb = (cb >= 'A' && cb <= 'Z') ? cb + ('a' - 'A') : cb;
        if (la != lb)
            return false;
        if (ca == 0)
            return true;
    }
}
