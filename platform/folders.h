// Inside the platform: the user's configuration folder, which the profile and the
// counting folder's fallback both keep files in.
#pragma once

#include <string>

// ${XDG_CONFIG_HOME:-$HOME/.config}/vantro, a relative XDG_CONFIG_HOME being ignored as
// the XDG rules ask, HOME from the user database where unset; empty when no absolute
// home is known either.
std::string ConfigFolderPath();
// Makes the missing folders of `path`, each of mode 0700 as the XDG rules ask for the
// configuration folder; false, with the failure text set, when it cannot be had.
bool MakeFolders(const std::string& path);
