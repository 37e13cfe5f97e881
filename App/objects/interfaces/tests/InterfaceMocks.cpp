// The out-of-line constructors and destructors of the interface mocks (see InterfaceMocks.h).
#include "objects/interfaces/tests/InterfaceMocks.h"

namespace interface_mocks {

MockAppDir::MockAppDir() = default;
MockAppDir::~MockAppDir() = default;
MockDirDevice::MockDirDevice() = default;
MockDirDevice::~MockDirDevice() = default;
MockLineManager::MockLineManager() = default;
MockLineManager::~MockLineManager() = default;
MockPhoneLine::MockPhoneLine() = default;
MockPhoneLine::~MockPhoneLine() = default;
MockStudio::MockStudio() = default;
MockStudio::~MockStudio() = default;
MockStorageManager::MockStorageManager() = default;
MockStorageManager::~MockStorageManager() = default;

}  // namespace interface_mocks
