// A load station's worker in watch mode: it keeps discovering on its
// interface and loads each unconfigured unit as it appears, one at a time,
// until Ctrl-C.
#pragma once

#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <map>
#include <string>

#include "LoadCommand.h"

// What the watch decides on each discovery: which unit to load next, and
// which units it had seen waiting that went away before their turn. A unit
// that ended (loaded or failed) is not tried again while it stays plugged in;
// once a discovery no longer finds it, it is new again when it comes back.
// With retry a failed unit is tried again on a later pass.
class CWatchQueue {
public:
    explicit CWatchQueue(bool retry) : m_retry(retry) {}

    // The units found now, in the order found; returns the units that were
    // waiting and are gone (skipped), in the order they were found.
    QStringList Discovered(const QStringList& found);
    // The next unit to load, or empty when none waits.
    QString Next() const;
    void Ended(const QString& id, bool loaded);

private:
    bool m_retry;
    QStringList m_waiting;            // found, not yet tried, in order
    std::map<QString, bool> m_ended;  // tried, still plugged in: loaded or not
};

// Runs the watch on args.interfaceName with the files of args. Each unit
// that ends is one line on stdout and one record handed to onRecord (the
// one-interface report's record: vq, sarvikId, outcome "loaded", "failed",
// "skipped" or "stopped", steps, ...). Returns kExitInterrupted after
// Ctrl-C, kExitUsage when the interface cannot be prepared.
int RunWatch(const LoadArgs& args, bool retry, const std::function<void(const QJsonObject&)>& onRecord,
             const std::string& dataFolder = {});
