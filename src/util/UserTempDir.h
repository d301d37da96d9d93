// The user's own folder for files the program keeps between runs but never
// shares: the temporary load database and its lock.
#pragma once

#include <QString>

// The folder, with its trailing separator, made (owner only) when missing.
// Windows: the user's temporary folder. Elsewhere never the machine's shared
// temporary folder: "vaquor" under $XDG_RUNTIME_DIR when that is an absolute
// path to an existing folder, else under $XDG_CACHE_HOME when that is
// absolute, else under ~/.cache.
QString TempDirectory();
