// The version text of the running hub, which start-up sets from its start
// parameters and the "version" command shows.
#pragma once

#include <string>

// Any thread; the text is copied.
void SetHubVersionText(const char* text);
// The project's version until start-up sets another.
std::string GetHubVersionText();
