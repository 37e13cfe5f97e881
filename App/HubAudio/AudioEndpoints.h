// The audio endpoint services that this layer gives the object layer, whose proxies of remote
// lines and devices hold a Route64 but cannot see its class.
//
// Threading: installed once at start-up before any proxy is made. Disconnecting and deleting an
// endpoint run on the audio system thread (the caller waits), so that no leg is changed from two
// threads.
#pragma once

// Installs the services in the object layer; idempotent.
void InstallAudioEndpointServices();
