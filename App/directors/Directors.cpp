// The director factory of studios.
#include "directors/Directors.h"

#include "directors/AppDir.h"

#include <utility>

HCallDirector MakeAppDir(CStudio& studio, HDirDeviceBase device, const char* name, bool talent, bool wideStudio) {
    // A null or empty name falls back to the device's name, which for a proxy device is asked of
    // another hub.
    const CRefString directorName = name != nullptr && name[0] != '\0' ? CRefString(name) : device.GetName();
    auto* director = new CAppDir(&studio, std::move(device), directorName, talent, wideStudio);
    HCallDirector handle(static_cast<CCallDirectorBase*>(director));
    // The handle already holds its reference, so this Release leaves the handle holding the
    // director.
    director->Release();
    return handle;
}

void InstallDirectors() { SetDirectorFactory(&MakeAppDir); }

// Clearing the factory undoes InstallDirectors.
void RemoveDirectors() { SetDirectorFactory(nullptr); }
