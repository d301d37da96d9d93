// The check of each kind of file a load sends, and the load run that stops
// before adding a device when a file fails it: the unit keeps, byte for
// byte, what it held.
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "LoadFixture.h"
#include "load/FileChecks.h"
#include "ns2vq/q70.h"
#include "qpicg/qpx.h"
#include "vqfield/apb.h"

namespace loadtest {
namespace {

// The characters of s as bytes, with no terminator.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A file's bytes with one bit turned over.
Bytes Flipped(Bytes b, std::size_t at) {
    // at() throws on an offset past the end.
    b.at(at) ^= 0x10;
    return b;
}

// drop must not exceed the size, since the unsigned subtraction would wrap.
Bytes Cut(Bytes b, std::size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

// The reason ns2vq::VerifyFile gives for the file. It is the expected fault for cases where the
// load check must agree with verify.
QString VerifyReason(const QString& path) {
    return QString::fromStdString(ns2vq::VerifyFile(QFile::encodeName(path).toStdString()).reason);
}

// A hostile file: its kind, its bytes, and the fault the check must name
// (empty: the file passes). faultFromVerify: the fault is what `ns2vq
// verify` says of the same file.
struct FileCase {
    const char* name;
    LoadFile kind;
    Bytes bytes;
    QString fault;
    bool faultFromVerify = false;
};

class FileChecks : public LoadTest {
protected:
    // image, eventList, program and database are the fixture's good files. Each kind has a passing
    // case with an empty fault beside the faults it must name.
    std::vector<FileCase> Cases() const {
        const Bytes goodHex = Text(qpx::ToHex(program));
        Bytes goodHexCrLf = goodHex;
        goodHexCrLf.push_back('\r');
        goodHexCrLf.push_back('\n');
        Bytes oddHex = goodHex;
        oddHex.push_back('c');
        Bytes version2 = goodHex;
        version2[7] = '2';  // the format version byte, 01 -> 02
        // A 262145-byte body makes a 262177-byte image, 32 more than the body and one past the
        // 262176-byte limit the message names.
        const Bytes bigImage = vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(262145, 3));
        return {
            {"image", LoadFile::Image, image, ""},
            {"image bit-flipped", LoadFile::Image, Flipped(image, 200), "image checksum does not match"},
            {"image cut short", LoadFile::Image, Cut(image, 10), "image length does not match its header"},
            {"image of another device", LoadFile::Image,
             vqfield::MakeApb("0102030405060708", vqfield::PatternBody(512, 2)),
             "image is for program ID 0102030405060708, not a VQ"},
            {"image over the application memory", LoadFile::Image, bigImage,
             "it is 262177 bytes, larger than the VQ's application memory of 262176 bytes"},
            {"event list", LoadFile::EventList, eventList, ""},
            {"event list of 10 records", LoadFile::EventList, Bytes(340, 1), ""},
            {"event list of 33 bytes", LoadFile::EventList, Bytes(33, 1),
             "its 33 bytes are not a whole number of 34-byte records"},
            {"event list of 9 records", LoadFile::EventList, Bytes(306, 1),
             "it holds 9 records; an event list has at least 10"},
            {"event list over the VQ's memory", LoadFile::EventList, Bytes(34 * 65537, 1),
             "it holds 65537 records, more than the 65536 of the VQ's event list memory"},
            {"program", LoadFile::Program, goodHex, ""},
            {"program ending in CR LF", LoadFile::Program, goodHexCrLf, ""},
            {"program ZZ", LoadFile::Program, Text("ZZ"),
             "it holds 'Z' at offset 0; a compiled program is pairs of hexadecimal digits only"},
            {"program with a space", LoadFile::Program, Text("0102 0304"),
             "it holds ' ' at offset 4; a compiled program is pairs of hexadecimal digits only"},
            {"program with an odd digit", LoadFile::Program, oddHex,
             QString("its %1 hexadecimal digits do not pair up").arg(oddHex.size())},
            {"empty program", LoadFile::Program, Bytes{},
             "the VQ's program loader refuses it: the program is empty"},
            {"program of another format version", LoadFile::Program, version2,
             "the VQ's program loader refuses it: its format version 2 is not version 1"},
            {"program over 64 KiB", LoadFile::Program, Bytes(131072, '0'),
             "it would send 65537 bytes, more than the VQ's program memory of 65536 bytes"},
            {"database", LoadFile::Database, database, ""},
            {"database cut short", LoadFile::Database, Cut(database, 9), "", true},
            {"database bit-flipped", LoadFile::Database, Flipped(database, database.size() - 3), "", true},
            {"event list taken for a database", LoadFile::Database, eventList, "", true},
            {"database over the VQ's memory", LoadFile::Database, Bytes(1048577, 7),
             "it is 1048577 bytes, larger than the VQ's database memory of 1048576 bytes"},
        };
    }
};

// Each case is written to the same path. CheckLoadFile must return the bare fault, and
// LoadFileProblem must wrap it in a sentence naming the kind and path, with a full stop added only
// when the fault lacks one.
TEST_F(FileChecks, EachKindAppliesWhatTheUnitWouldApply) {
    for (const FileCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/files/case.bin";
        WriteAll(path, c.bytes);
        QString fault = c.fault;
        if (c.faultFromVerify) {
            fault = VerifyReason(path);
            ASSERT_FALSE(fault.isEmpty());  // verify refuses it too
        }
        EXPECT_EQ(CheckLoadFile(c.kind, path), fault);
        if (fault.isEmpty()) {
            EXPECT_TRUE(LoadFileProblem(c.kind, path).isEmpty());
        } else {
            EXPECT_EQ(LoadFileProblem(c.kind, path), "The " + LoadFileName(c.kind) + " file " + path +
                                                         " cannot be loaded into a VQ: " + fault +
                                                         (fault.endsWith('.') ? "" : "."));
        }
    }
}

// Each refusal names what the path is: a folder, a FIFO, nothing at all, or no path.
TEST_F(FileChecks, WhatIsNoFileIsNamedAndNeverOpened) {
    const QString folder = dir.path() + "/files/folder.q70";
    QDir().mkpath(folder);
    const QString fifo = dir.path() + "/files/pipe.etl";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        LoadFile kind;
        QString path;
        QString fault;
    } cases[] = {
        {LoadFile::Database, folder, "it is a folder, not a file"},
        {LoadFile::EventList, fifo, "it is not a regular file (a FIFO, socket or device)"},
        {LoadFile::Image, dir.path() + "/files/none.apb", "it does not exist"},
        {LoadFile::Program, QString(), "no file is named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(CheckLoadFile(c.kind, c.path), c.fault);  // a FIFO opened would hang here
    }
}

// Everything a unit shows of itself that a load could change.
struct UnitSnapshot {
    // The four memories are compared in full, but only five named fields of the unit's raw JSON. A
    // key missing from the JSON compares as a default Json value.
    vqfield::UnitMemory m;
    bool operator==(const UnitSnapshot& o) const {
        const auto keep = [](const vqfield::Json& raw) {
            vqfield::Json k;
            for (const char* key : {"configured", "commissioned", "state", "nodeEnabled", "imageLoads"})
                k[key] = raw.value(key, vqfield::Json());
            return k;
        };
        return m.image == o.m.image && m.eventList == o.m.eventList && m.program == o.m.program &&
               m.database == o.m.database && keep(m.unit.raw) == keep(o.m.unit.raw);
    }
};

TEST_F(FileChecks, AHostileFileStopsTheRunBeforeADeviceIsAdded) {
    // One load side. A first run with good files and the interpreted program must succeed, so
    // there is a unit state to compare against.
    OpenLoadSide(1);
    LoadRequest good = Request();
    good.interpretedProgram = true;
    good.programPath = programPath;
    ASSERT_EQ(Run(good).outcomes, QVector<std::int32_t>{1});
    const UnitSnapshot before{Memory(0)};
    ASSERT_FALSE(before.m.program.empty());

    for (const FileCase& c : Cases()) {
        // Only cases that must be refused are sent.
        if (c.fault.isEmpty() && !c.faultFromVerify) continue;
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/files/hostile.bin";
        WriteAll(path, c.bytes);
        LoadRequest request = good;
        switch (c.kind) {
            case LoadFile::Image:
                request.imagePath = path;
                break;
            case LoadFile::EventList:
                request.eventListPath = path;
                break;
            case LoadFile::Program:
                request.programPath = path;
                break;
            case LoadFile::Database:
                request.databasePath = path;
                break;
        }
        // Taken before the run, so the check after it shows no new begin was counted.
        const int begins = Counted().begins;
        const LoadRunResult result = Run(request);
        EXPECT_EQ(result.end, LoadRunEnd::FilesRefused);
        EXPECT_EQ(result.refusal, LoadFileProblem(c.kind, path));
        // The refusal with its first letter lower-cased is what follows "Cannot proceed because"
        // in the last log line.
        QString because = result.refusal;
        because[0] = because[0].toLower();
        EXPECT_EQ(view.lines.last(), "Cannot proceed because " + because);
        EXPECT_TRUE(because.startsWith("the " + LoadFileName(c.kind) + " file " + path));
        EXPECT_FALSE(view.lines.contains("Adding temporary VQ devices..."));
        EXPECT_EQ(Counted().begins, begins);
        EXPECT_EQ(result.outcomes, QVector<std::int32_t>{1});  // nothing failed: nothing was tried
        // The unit must hold what it held after the good run, in memory and in the tracked fields.
        EXPECT_TRUE(UnitSnapshot{Memory(0)} == before);
    }
    // Only the image step's own rule is left for a missing image: it fails
    // each VQ before anything is sent.
    LoadRequest missing = good;
    missing.imagePath = dir.path() + "/files/none.apb";
    // The result is read from the first VQ's entry, not from a refusal of the whole run.
    EXPECT_EQ(Run(missing).vqs.at(0).result, kImageMissing);
}

}  // namespace
}  // namespace loadtest
