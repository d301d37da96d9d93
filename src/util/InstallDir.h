// The platform's install directory ("Tessarin Path"). Read with read access
// only: from the environment variable TESSARIN_PATH, else from the
// system-wide settings of organisation "Tessarin" (here the key
// "Tessarin%20Path" of group [General] in Tessarin.conf, looked for in each
// folder of $XDG_CONFIG_DIRS, by default /etc/xdg, where the package puts it).
#pragma once

#include <QString>

bool GetInstallDir(QString& out);
