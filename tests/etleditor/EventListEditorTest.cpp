/*
 * Exercises the event-list editor: the model's field checks, adding, removing and moving records,
 * opening and saving files, the close question in EventListWindow, and the EventListEditor
 * program's exit codes. Each test gets a fresh folder from the fixture. It builds or copies an
 * .etl file there through the etl library, opens it with an EventListModel, and compares the
 * model's events or the file's bytes with what the library encodes or reads. Window tests replace
 * the interactive question and notices with setPrompt and setNotify callbacks, so closing can be
 * driven and notices counted without a dialog.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EventListModel.h"
#include "EventListWindow.h"
#include "etl/etl.h"

namespace fs = std::filesystem;
using etleditor::CloseAnswer;
using etleditor::EventListModel;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Creates the one QApplication on the first call and returns it on later calls, so every test
// shares it. argc and argv are static because QApplication keeps a reference to argc and uses argv
// for as long as it lives.
QApplication& App() {
    static int argc = 1;
    static char name[] = "etleditor_editor_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Gives each test its own folder under /tmp, with helpers to write, read and build event-list
// files there.
class EventListEditor : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // mkdtemp overwrites the XXXXXX in place, so after the call pattern holds the created
        // folder's name; a null result fails the test before dir is set.
        char pattern[] = "/tmp/etleditortest-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // Owner rights are added to the folder before removal so remove_all can list and delete
        // its entries. The error_code overloads keep TearDown from throwing when either step
        // fails.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    // Joins name onto the test's folder and creates nothing.
    QString Path(const std::string& name) const { return QString::fromStdString((dir / name).string()); }
    // Replaces any content with the given bytes. The unnamed stream is destroyed at the end of the
    // statement, so the file is closed and complete when Write returns.
    static void Write(const QString& path, const Bytes& bytes) {
        std::ofstream(path.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A file that cannot be opened yields an empty vector, because the iterator over a failed
    // stream already equals the end iterator.
    static Bytes Read(const QString& path) {
        std::ifstream in(path.toStdString(), std::ios::binary);
        return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // An open model on a file holding the given number of records, codes 1..n.
    QString ListOf(std::size_t records) {
        std::vector<etl::Event> events;
        for (std::size_t i = 0; i < records; ++i)
            events.push_back({std::uint16_t(i + 1), 0, "Event " + std::to_string(i + 1)});
        // Every call writes the same list.etl, replacing the one before. For n records the codes
        // run 1..n, each flag is 0 and the names are "Event 1" upward.
        const QString path = Path("list.etl");
        etl::WriteFile(path.toStdString(), events);
        return path;
    }
    // Only the codes, in row order, which is enough to check ordering after add, remove and move.
    std::vector<std::uint16_t> Codes(const EventListModel& m) const {
        std::vector<std::uint16_t> out;
        for (const etl::Event& e : m.events()) out.push_back(e.code);
        return out;
    }
    fs::path dir;
};

// ---- field checks -------------------------------------------------------

struct FieldCase {
    // Column index as EventListModel names it, the text typed, and whether SetField must take it.
    int column;
    QString text;
    bool accepted;
};

TEST_F(EventListEditor, FieldChecksRefuseOutOfRangeAndAcceptBoundaries) {
    // 31 and 32 ASCII characters sit on either side of the name limit. latin31 shows the limit
    // counts one byte per Latin-1 character: its 31 characters would be 62 bytes in UTF-8.
    const QString n31(31, QLatin1Char('n'));
    const QString n32(32, QLatin1Char('n'));
    const QString latin31 = QString(30, QChar(0xE9)) + QChar(0xFF);  // 31 bytes in Latin-1
    // Codes must be plain decimal in 0..65535 and flags in 0..255; empty, signed, fractional,
    // mixed or overflowing text is refused. Names are refused past 31 bytes, for a character
    // Latin-1 lacks, and for an embedded NUL.
    const std::vector<FieldCase> cases{
        {EventListModel::CodeColumn, "0", true},
        {EventListModel::CodeColumn, "65535", true},
        {EventListModel::CodeColumn, "65536", false},
        {EventListModel::CodeColumn, "-1", false},
        {EventListModel::CodeColumn, "", false},
        {EventListModel::CodeColumn, "12a", false},
        {EventListModel::CodeColumn, "99999999999999999999999", false},
        {EventListModel::FlagColumn, "0", true},
        {EventListModel::FlagColumn, "255", true},
        {EventListModel::FlagColumn, "256", false},
        {EventListModel::FlagColumn, "1.5", false},
        {EventListModel::NameColumn, "", true},
        {EventListModel::NameColumn, n31, true},
        {EventListModel::NameColumn, latin31, true},
        {EventListModel::NameColumn, n32, false},
        {EventListModel::NameColumn, QString::fromUtf8("Zone \u20AC"), false},       // euro sign
        {EventListModel::NameColumn, QString::fromUtf8("Alarm \U0001F514"), false},  // outside the BMP
        {EventListModel::NameColumn, QString("a") + QChar(0) + "b", false},
    };
    EventListModel m;
    QString message;
    // Ten records, so row 3 exists for every case.
    ASSERT_TRUE(m.Open(ListOf(10), &message)) << message.toStdString();
    for (const FieldCase& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column) + " text \"" + c.text.toStdString() + "\"");
        // Copied before each case so a refusal can be checked against the whole record. Accepted
        // edits carry over into the cases after them.
        const etl::Event before = m.events()[3];
        QString why;
        EXPECT_EQ(m.SetField(3, c.column, c.text, &why), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(why.isEmpty());
            // Numeric columns show the parsed value, so "0" and "65535" read back as
            // QString::number of toUInt; names read back exactly as typed.
            EXPECT_EQ(m.data(m.index(3, c.column)).toString(),
                      c.column == EventListModel::NameColumn ? c.text : QString::number(c.text.toUInt()));
        } else {
            EXPECT_FALSE(why.isEmpty());
            EXPECT_EQ(m.events()[3], before);  // a refused edit changes nothing
        }
    }
}

// setData is the path a table edit takes. Bad text returns false, emits editRefused once with a
// reason naming the limit, and leaves the model unmodified. A valid value is then stored and marks
// the model modified.
TEST_F(EventListEditor, RefusedEditInTheTableIsReported) {
    EventListModel m;
    QString message;
    ASSERT_TRUE(m.Open(ListOf(10), &message));
    QSignalSpy refused(&m, &EventListModel::editRefused);
    EXPECT_FALSE(m.setData(m.index(0, EventListModel::FlagColumn), "256"));
    ASSERT_EQ(refused.count(), 1);
    // front() of the spy is the first emission's argument list, and its first argument is the
    // reason text.
    EXPECT_TRUE(refused.front().front().toString().contains("255"));
    EXPECT_FALSE(m.isModified());
    EXPECT_TRUE(m.setData(m.index(0, EventListModel::FlagColumn), "7"));
    EXPECT_EQ(m.events()[0].flag, 7);
    EXPECT_TRUE(m.isModified());
}

// ---- add, remove, move ------------------------------------------------------

TEST_F(EventListEditor, AddRemoveAndMove) {
    EventListModel m;
    QString message;
    ASSERT_TRUE(m.Open(ListOf(11), &message));
    EXPECT_FALSE(m.isModified());

    // Added after the given row with the next code after the highest.
    EXPECT_EQ(m.AddEvent(0), 1);
    EXPECT_EQ(m.events()[1], (etl::Event{12, 0, "Unused"}));
    // A negative row appends at the end. The return is the new row's index: 12, since there were
    // twelve records before it. Its code is 13, one past the 12 just added.
    EXPECT_EQ(m.AddEvent(-1), 12);
    EXPECT_EQ(m.events()[12].code, 13);
    EXPECT_TRUE(m.isModified());

    // Removing row 1 (code 12) and then row 11 (code 13, moved down by the first removal) leaves
    // codes 1..11.
    ASSERT_TRUE(m.RemoveEvent(1, &message));
    ASSERT_TRUE(m.RemoveEvent(11, &message));
    EXPECT_EQ(Codes(m), (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    // MoveUp(2) swaps rows 1 and 2, giving 1,3,2,…; MoveDown(0) then gives 3,1,2,…. Moves past
    // either end, or from row 11 when only rows 0..10 exist, return false and change nothing.
    EXPECT_TRUE(m.MoveUp(2));
    EXPECT_TRUE(m.MoveDown(0));
    EXPECT_FALSE(m.MoveUp(0));
    EXPECT_FALSE(m.MoveDown(10));
    EXPECT_FALSE(m.MoveUp(11));
    EXPECT_EQ(Codes(m), (std::vector<std::uint16_t>{3, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(EventListEditor, NewCodeAfter65535WrapsToZero) {
    EventListModel m;
    QString message;
    ASSERT_TRUE(m.Open(ListOf(10), &message));
    ASSERT_TRUE(m.SetField(9, EventListModel::CodeColumn, "65535", &message));
    // The highest code is now 65535, and 65535 + 1 in 16 bits is 0.
    EXPECT_EQ(m.events()[m.AddEvent(-1)].code, 0);
}

// With eleven records one removal passes and leaves the message empty. At ten records the next
// removal is refused, the warning names the 10-record minimum, and the count stays 10.
TEST_F(EventListEditor, RemovingBelowTenRecordsIsRefusedWithAWarning) {
    EventListModel m;
    QString warning;
    ASSERT_TRUE(m.Open(ListOf(11), &warning));
    EXPECT_TRUE(m.RemoveEvent(0, &warning));
    EXPECT_TRUE(warning.isEmpty());
    EXPECT_FALSE(m.RemoveEvent(0, &warning));
    EXPECT_TRUE(warning.contains("10 records")) << warning.toStdString();
    EXPECT_EQ(m.rowCount(), 10);
}

// ---- opening and saving -------------------------------------------------------

TEST_F(EventListEditor, SaveRoundTripsByteForByteThroughTheLibrary) {
    // VQ_SOURCE_DIR must name the source tree. The demo default list is copied, so saving never
    // touches the demo file itself.
    const QString demo = QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR")) + "/demo/Vq/EventList/Default.etl";
    const QString path = Path("copy.etl");
    Write(path, Read(demo));
    // The copy must have the library's default size before the byte comparisons that follow mean
    // anything.
    ASSERT_EQ(Read(path).size(), etl::kDefaultFileSize);

    EventListModel m;
    QString message;
    ASSERT_TRUE(m.Open(path, &message)) << message.toStdString();
    // Opening the unedited default and saving it again must give back the demo's bytes exactly.
    EXPECT_EQ(m.events(), etl::DefaultTable());
    ASSERT_TRUE(m.Save(&message)) << message.toStdString();
    EXPECT_EQ(Read(path), Read(demo));

    // Edits land in the file as the library encodes them, and read back the same.
    ASSERT_TRUE(
        m.SetField(2, EventListModel::NameColumn, QString::fromLatin1("R\xE9initialisation"), &message));
    ASSERT_TRUE(m.SetField(2, EventListModel::CodeColumn, "4660", &message));
    m.AddEvent(-1);
    ASSERT_TRUE(m.Save(&message)) << message.toStdString();
    EXPECT_FALSE(m.isModified());
    EXPECT_EQ(Read(path), etl::Encode(m.events()));
    EXPECT_EQ(etl::ReadFile(path.toStdString()), m.events());
    EXPECT_EQ(m.events()[2].name, "R\xE9initialisation");
    const Bytes bytes = Read(path);
    // 4660 is 0x1234. Records are 34 bytes, so row 2 starts at offset 68, and the code is stored
    // low byte first: 0x34, then 0x12.
    EXPECT_EQ(bytes[2 * 34], 0x34);
    EXPECT_EQ(bytes[2 * 34 + 1], 0x12);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(EventListEditor, MissingFileOpensAsANewUnsavedDefaultList) {
    const QString path = Path("new.etl");
    EventListModel m;
    QString message;
    // A path with no file behind it opens as the library's default table. It is flagged new and
    // modified, so closing would ask, and Save writes exactly the default encoding.
    ASSERT_TRUE(m.Open(path, &message));
    EXPECT_TRUE(m.isNew());
    EXPECT_TRUE(m.isModified());
    EXPECT_EQ(m.events(), etl::DefaultTable());
    EXPECT_FALSE(fs::exists(path.toStdString()));  // nothing written until saved
    ASSERT_TRUE(m.Save(&message));
    EXPECT_EQ(Read(path), etl::Encode(etl::DefaultTable()));
    EXPECT_FALSE(m.isNew());
}

TEST_F(EventListEditor, SaveIntoAMissingFolderFailsWithAMessage) {
    EventListModel m;
    QString message;
    // Open succeeds because a missing file opens as a new list. Only Save fails, because the
    // folder does not exist, and the model stays modified so the edits are not dropped.
    ASSERT_TRUE(m.Open(Path("no-such-folder/new.etl"), &message));
    EXPECT_FALSE(m.Save(&message));
    EXPECT_TRUE(message.contains("cannot be written")) << message.toStdString();
    EXPECT_TRUE(m.isModified());
}

// One path that cannot be an event list: a trace label, a phrase the refusal must contain, and a
// function that creates it in the given folder and returns its path.
struct BadFile {
    const char* label;
    const char* says;  // the fault as the message names it
    std::function<QString(const fs::path& dir)> make;
};

TEST_F(EventListEditor, FileThatIsNotAnEventListIsRefusedAndLeftUntouched) {
    const std::vector<BadFile> cases{
        {"341 bytes", "341 bytes",
         [](const fs::path& d) {
             const QString p = QString::fromStdString((d / "odd.etl").string());
             // 341 is not a multiple of the 34-byte record size.
             Write(p, Bytes(341, 0x41));
             return p;
         }},
        {"9 records", "9 records",
         [](const fs::path& d) {
             const QString p = QString::fromStdString((d / "short.etl").string());
             // Nine whole records, one short of the minimum of ten.
             Write(p, Bytes(9 * 34, 0x42));
             return p;
         }},
        {"empty", "0 records",
         [](const fs::path& d) {
             const QString p = QString::fromStdString((d / "empty.etl").string());
             // Zero bytes is reported as 0 records.
             Write(p, {});
             return p;
         }},
        {"a folder", "not a readable file (it is a folder)",
         [](const fs::path& d) {
             fs::create_directory(d / "folder.etl");
             return QString::fromStdString((d / "folder.etl").string());
         }},
        {"a symlink loop", "symbolic links",
         [](const fs::path& d) {
             // A link that points at itself, so resolving it never ends.
             fs::create_symlink(d / "loop.etl", d / "loop.etl");
             return QString::fromStdString((d / "loop.etl").string());
         }},
        {"a pipe", "not a readable file (a FIFO, socket or device)",
         [](const fs::path& d) {
             const std::string p = (d / "pipe.etl").string();
             // Opening a FIFO for reading blocks until a writer appears.
             mkfifo(p.c_str(), 0600);
             return QString::fromStdString(p);
         }},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = c.make(dir);
        std::error_code ec;
        // The kind of entry is recorded before Open, so afterwards the test can check that the
        // file, folder or special entry is still what it was. The error_code overloads give false
        // for the loop.
        const bool folder = fs::is_directory(path.toStdString(), ec);
        const bool regular = fs::is_regular_file(path.toStdString(), ec);
        // Only a regular file is read back; reading the pipe would block.
        const Bytes before = regular ? Read(path) : Bytes{};
        EventListModel m;
        QString message;
        EXPECT_FALSE(m.Open(path, &message));
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
        EXPECT_TRUE(message.contains(c.says)) << message.toStdString();
        EXPECT_TRUE(message.contains("left as it is")) << message.toStdString();
        EXPECT_FALSE(m.isOpen());
        EXPECT_EQ(m.rowCount(), 0);
        // Nothing can be saved over it.
        EXPECT_FALSE(m.Save(&message));
        EXPECT_TRUE(m.MayClose([] { return CloseAnswer::Save; }, &message));
        if (regular) {
            EXPECT_EQ(Read(path), before);
        }
        EXPECT_EQ(fs::is_directory(path.toStdString(), ec), folder);
        EXPECT_EQ(fs::is_regular_file(path.toStdString(), ec), regular);
    }
}

TEST_F(EventListEditor, UnreadableFileIsRefusedAndLeftUntouched) {
    const QString path = ListOf(10);
    const Bytes before = Read(path);
    // Mode 0 removes all rights. A user that can read the file anyway, such as root, would pass
    // Open, so the test is skipped for them.
    ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0), 0);
    if (access(path.toLocal8Bit().constData(), R_OK) == 0)
        GTEST_SKIP() << "this user reads files whatever their mode";
    EventListModel m;
    QString message;
    EXPECT_FALSE(m.Open(path, &message));
    EXPECT_TRUE(message.contains("not a readable file (it cannot be read: permission denied)"))
        << message.toStdString();
    EXPECT_FALSE(m.Save(&message));
    // Read right is restored so the bytes can be compared with the ones taken before.
    chmod(path.toLocal8Bit().constData(), 0600);
    EXPECT_EQ(Read(path), before);
}

// ---- the unsaved-changes question -----------------------------------------------

TEST_F(EventListEditor, UnsavedChangesQuestionOnClose) {
    // asked: whether the prompt must run once; closes: what close() returns and whether the window
    // hides; saved: whether the file's bytes must change.
    struct Case {
        const char* label;
        bool edit;
        CloseAnswer answer;
        bool asked;
        bool closes;
        bool saved;
    };
    const std::vector<Case> cases{
        {"unchanged", false, CloseAnswer::Cancel, false, true, false},
        {"cancel", true, CloseAnswer::Cancel, true, false, false},
        {"discard", true, CloseAnswer::Discard, true, true, false},
        {"save", true, CloseAnswer::Save, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case writes list.etl afresh and uses a new window, so one case's save cannot affect
        // the next.
        const QString path = ListOf(10);
        const Bytes before = Read(path);
        etleditor::EventListWindow w;
        QString message;
        ASSERT_TRUE(w.model().Open(path, &message));
        int asked = 0;
        QStringList notes;
        // Stands in place of the question dialog. Counting its calls shows it runs only when the
        // list has unsaved changes.
        w.setPrompt([&] {
            ++asked;
            return c.answer;
        });
        w.setNotify([&](const QString& text) { notes << text; });
        w.show();
        if (c.edit) {
            ASSERT_TRUE(w.model().SetField(0, EventListModel::NameColumn, "Changed", &message));
        }
        // The window's modified mark follows the model, and only the edit sets it.
        EXPECT_EQ(w.isWindowModified(), c.edit);
        EXPECT_EQ(w.close(), c.closes);
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        EXPECT_EQ(w.isVisible(), !c.closes);
        // No case reports anything through notify; a save failure would.
        EXPECT_TRUE(notes.isEmpty());
        EXPECT_EQ(Read(path) != before, c.saved);
        if (c.saved) {
            EXPECT_EQ(etl::ReadFile(path.toStdString())[0].name, "Changed");
        }
    }
}

// The prompt answers Save, and the save fails because the folder is missing. close() then returns
// false, the window stays shown, and the failure is reported once through notify.
TEST_F(EventListEditor, FailedSaveOnCloseKeepsTheWindowOpen) {
    etleditor::EventListWindow w;
    QString message;
    ASSERT_TRUE(w.model().Open(Path("no-such-folder/new.etl"), &message));
    QStringList notes;
    w.setPrompt([] { return CloseAnswer::Save; });
    w.setNotify([&](const QString& text) { notes << text; });
    w.show();
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.front().contains("cannot be written"));
}

TEST_F(EventListEditor, WindowButtonsWarnInsteadOfDroppingBelowTen) {
    etleditor::EventListWindow w;
    QString message;
    ASSERT_TRUE(w.model().Open(ListOf(10), &message));
    QStringList notes;
    w.setNotify([&](const QString& text) { notes << text; });
    w.show();
    // Row 4 is both selected and current before the window's actions are called.
    w.table()->selectRow(4);
    w.table()->setCurrentIndex(w.model().index(4, 0));
    // Ten records: the removal is refused and reported once through notify, not by a dialog.
    w.RemoveEvent();
    EXPECT_EQ(w.model().rowCount(), 10);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.front().contains("10 records"));
    w.AddEvent();  // after the current row
    // Inserted after row 4, so at row 5, with code 11, one past the highest.
    EXPECT_EQ(w.model().events()[5].code, 11);
    // The new record moves to row 4, and the table's current row follows it.
    w.MoveUp();
    EXPECT_EQ(w.model().events()[4].code, 11);
    EXPECT_EQ(w.table()->currentIndex().row(), 4);
    // Eleven records now, so removing the current row (code 11) succeeds with no notice and leaves
    // ten.
    w.RemoveEvent();
    EXPECT_EQ(w.model().rowCount(), 10);
    EXPECT_EQ(notes.size(), 1);
    // The list is still modified here; Discard answers any close question asked after this point.
    w.setPrompt([] { return CloseAnswer::Discard; });
}

// ---- the program's command line ---------------------------------------------------

TEST_F(EventListEditor, CommandLineExitCodes) {
    // VQ_TEST_BIN_DIR must name the folder holding the built program.
    const QString program = QString::fromLocal8Bit(qgetenv("VQ_TEST_BIN_DIR")) + "/EventListEditor";
    struct Case {
        QStringList args;
        int exitCode;
        const char* output;
    };
    // Exit code 0 for help and version, and 2 for an unknown option or for anything but exactly
    // one file argument. stdout and stderr are joined below, so the text may appear on either.
    const std::vector<Case> cases{
        {{"--help"}, 0, "Usage: EventListEditor"},   {{"--version"}, 0, "EventListEditor 1.0"},
        {{"--no-such-option"}, 2, "no-such-option"}, {{}, 2, "exactly one"},
        {{"a.etl", "b.etl"}, 2, "exactly one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.start(program, c.args);
        // Waits up to twenty seconds; a process still running after that fails the test.
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_TRUE(out.contains(c.output)) << out.toStdString();
    }
}

}  // namespace
