// printf-style formatting into a string of whatever length the text needs.
#pragma once

#include <cstdarg>
#include <string>

// The text `format` makes of `arguments`; empty when the format cannot be applied. Leaves
// `arguments` used up, as vsnprintf does.
std::string FormatTextV(const char* format, va_list arguments);
