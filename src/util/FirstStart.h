// A user's first start of an installed wizard: the object server's data
// folder of the user's own receives the demo that the install directory
// ships in its "demo" folder (the interface list and the site files), so the
// demo site is there to open and the demo field is on the interface list.
#pragma once

#include <QString>
#include <QStringList>

struct SeedResult {
    bool seeded = false;   // the interface list was copied: this was the first start
    QStringList imported;  // site files imported
    QStringList errors;    // what went wrong, one text each (the wizard starts anyway)
};

// Seeds dataFolder from demoFolder when dataFolder holds no "interfaces.json"
// and demoFolder holds one: every other "*.json" of demoFolder is a site
// file, imported unless a network of its name is registered already; the
// interface list is copied last, so that a start whose import failed tries
// again at the next start. A unit's relative "image" path in the list is
// made absolute against demoFolder in the copy, so that it still names the
// install's image. A data folder with an interface list is never
// touched.
SeedResult SeedDemo(const QString& demoFolder, const QString& dataFolder);

// At the program's start: only the per-user default data folder is seeded
// (never one that OVX_HOME names), from the install directory's "demo"
// folder. Errors are written to stderr.
SeedResult SeedDemoOnFirstStart();
