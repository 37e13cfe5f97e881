// Text(): a reference-counted string handed to a trace line's "%s", where the variadic call does
// not convert it by itself.
#pragma once

#include "foundation/RefString.h"

inline const char* Text(const CRefString& text) { return static_cast<const char*>(text); }
