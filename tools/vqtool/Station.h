// vqtool load over several interfaces at once: the load station. One worker
// per interface, each a `vqtool load --worker` child process running the same
// load run on its own temporary database, so that a fault in one cannot take
// the others down. The station only starts them, shows their lines and
// gathers their logs and reports.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "LoadCommand.h"

struct StationArgs {
    LoadArgs common;               // the files and the option; interface, IDs and report are the station's
    QStringList interfaces;        // in the order given
    QList<QStringList> sarvikIds;  // per interface, in loading order; empty with discover
    bool discover = false;         // each worker loads what it finds on its own interface
    QString json;                  // the station's report; none when empty
};

// "A:ID" names the interface A of the Sarvik ID; iface is empty without a ':'.
void SplitSarvikText(const QString& text, QString& iface, QString& id);

// The IDs of a load on one interface: "A:ID" is taken when A is that
// interface. Returns -1, or kExitUsage with the fault said on stderr.
int SingleInterfaceIds(const QString& interfaceName, const QStringList& texts, QStringList& ids);

// The station's arguments from the load command's: every interface once,
// every Sarvik ID given as "A:ID" with A one of them, and each interface with
// units unless discover. Returns -1, or kExitUsage with the fault said on stderr.
int MakeStationArgs(const LoadArgs& common, const QStringList& interfaces, const QStringList& sarvikTexts,
                    bool discover, StationArgs& out);

// Runs one worker per interface from the program at programPath (vqtool
// itself) and returns the exit code: 0 every VQ on every interface loaded,
// 3 interrupted, 2 every worker refused its set-up, 1 otherwise.
int RunStation(const StationArgs& args, const QString& programPath);

// A watching worker's record of one unit, handed to its station.
void SendRecordToStation(const QJsonObject& record);
// A worker's running transfer, for the station's live line.
void SendProgressToStation(std::uint64_t sent, std::uint64_t total);
