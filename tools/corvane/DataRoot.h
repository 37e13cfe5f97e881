// What corvane checks and prepares before the hub starts: its configuration file can be read, its
// data root is a folder (made when missing) that no other hub holds, and its settings registry is
// a registry (made empty when missing). A hub that cannot have these says why in one line and
// does not start, having written nothing.
#pragma once

#include "platform/DataRootLock.h"
#include "tools/corvane/CorvaneOptions.h"

#include <string>

// Points the data root and the registry where the options say (the environment's otherwise),
// checks the configuration file, makes and locks the root and checks or makes the registry.
// False with the reason in error; the lock is then not held.
[[nodiscard]] bool PrepareDataRoot(const CorvaneOptions& options, platform::DataRootLock& lock, std::string& error);
