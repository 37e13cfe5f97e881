// The director layer's start-up: studios make their directors through it. The object layer's
// proxy helpers of directors and devices get MakeAppDirProxy (AppDirProxy.h) and
// MakeDirDeviceProxy (DirDeviceProxy.h) as their proxy factories.
#pragma once

#include "calls/CallDirector.h"

// Has studios make CAppDir directors; RemoveDirectors takes that back.
void InstallDirectors();
void RemoveDirectors();

// The studio's director factory: a new director for the device, named after the device when no
// name is given.
HCallDirector MakeAppDir(CStudio& studio, HDirDeviceBase device, const char* name, bool talent, bool wideStudio);
