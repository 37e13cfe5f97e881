// Opening a document or an address with a program, as the desktop's shell
// would: the program is started with the target as its only argument (no
// shell reads either, so neither can run a command of its own), and is not
// waited for.
//
// Threading: may be called from any thread.
#pragma once

#include <string>

namespace platform {

// The program that opens documents unless another is configured.
inline constexpr const char* kDefaultOpenProgram = "xdg-open";

// Starts program (found by the search path) with target. False when it
// cannot be started; its own outcome is not awaited.
[[nodiscard]] bool OpenWithProgram(const std::string& program, const std::string& target);

}  // namespace platform
