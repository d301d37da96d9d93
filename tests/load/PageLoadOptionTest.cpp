// The load options page offscreen: the interface list, the external
// interface files at start, the event list checks of Next (through the etl
// library), the opening of the load side, both Browse dialogs and Edit.
#include <gtest/gtest.h>

#include <etl/etl.h>
#include <QComboBox>
#include <QPushButton>
#include <functional>

#include "LoadPagesSite.h"
#include "load/LoadOptionRules.h"
#include "load/ui/CPageLoadOption.h"

namespace {

// Shown for an event list file whose size fails the record checks.
const char* const kInvalidList =
    "The file you specified is not a valid event list file. Please re-enter the file name.";
// The question Next asks for a missing list; Edit asks with a different text that names the path.
const char* const kCreateQuestion =
    "The event list file you specified does not exist. Would you like to create it?";
// Shown at start only once a version folder newer than those seen before has appeared.
const char* const kVersionUpdate =
    "There has been a version update of the external interface file. The newest version has been selected "
    "for you on the next page.";

// Each test builds its own sheet through LoadPagesSite; page is pointed into that sheet by every
// Start.
class PageLoadOption : public ::testing::Test, public LoadPagesSite {
protected:
    void Start() {
        LoadPagesSite::Start(kPageLoadOption);
        ASSERT_EQ(w->CurrentPageId(), kPageLoadOption);
        page = w->m_pageLoadOption;
    }
    // Types the texts and presses Next; true when the sheet moved on.
    bool Next(const QString& eventList, const QString& xif = QStringLiteral("vq70"),
              const QString& ni = QStringLiteral("VQNET1")) {
        // Every call sets all three texts, so the defaults "vq70" and "VQNET1" stand unless given;
        // OnWizardNext runs directly, and processEvents lets anything it queued run before the
        // page id is compared.
        page->m_comboNi->setCurrentText(ni);
        page->m_comboXif->setEditText(xif);
        page->m_comboEventList->setEditText(eventList);
        page->OnWizardNext();
        QCoreApplication::processEvents();
        return w->CurrentPageId() != kPageLoadOption;
    }
    // Built with '/' separators; texts the page shows are compared against it after
    // QDir::toNativeSeparators.
    QString EventListPath(const QString& name) const { return Path(QStringLiteral("Vq/EventList/") + name); }
    // The folder is made first since the fixture's tree may lack it; only the byte count varies
    // between cases.
    void WriteBytes(const QString& name, int size) const {
        QDir().mkpath(Path(QStringLiteral("Vq/EventList")));
        QFile f(EventListPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, '\1'));
    }

    CPageLoadOption* page = nullptr;
};

struct SizeCase {
    int size;
    bool accepted;
};

class EventListSize : public PageLoadOption, public ::testing::WithParamInterface<SizeCase> {};

// A list passes only when its size is a whole number of records and there are at least ten; on
// refusal the box, its caption, the focus, the empty history and the still closed load side are
// checked.
TEST_P(EventListSize, OnlyTenOrMoreWholeRecordsPass) {
    WriteBytes(QStringLiteral("list.etl"), GetParam().size);
    Start();
    const bool moved = Next(QStringLiteral("list"));
    EXPECT_EQ(moved, GetParam().accepted);
    if (GetParam().accepted) {
        EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(QLatin1Char('|')).toStdString();
    } else {
        ASSERT_EQ(Boxes(), QStringList{QString::fromLatin1(kInvalidList)});
        EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Error"));
        EXPECT_TRUE(page->m_comboEventList->hasFocus() || !QApplication::focusWidget());
        // A refused list is not remembered and the load side stays closed.
        EXPECT_TRUE(History(QStringLiteral("EventListHist")).isEmpty());
        EXPECT_FALSE(context.m_loadSystem);
    }
}

// Records are 34 bytes here: 340 = 10 × 34 passes, 306 = 9 × 34 is too few, 341 leaves one byte
// over, and 0 holds no record.
INSTANTIATE_TEST_SUITE_P(Sizes, EventListSize,
                         ::testing::Values(SizeCase{340, true},   // 10 records
                                           SizeCase{306, false},  // 9 records
                                           SizeCase{341, false},  // not whole records
                                           SizeCase{0, false}));

// Whole records, and more than any VQ holds: named with the file and the fault.
TEST_F(PageLoadOption, AListLargerThanAVqHoldsIsNamedWithItsFault) {
    // 34 × 65537 bytes are whole records, so the multiple check passes; the count, one above the
    // 65536 of the message, is refused with its own text instead of kInvalidList.
    WriteBytes(QStringLiteral("huge.etl"), 34 * 65537);
    Start();
    EXPECT_FALSE(Next(QStringLiteral("huge")));
    // Native separators, since the message names the path as the page shows it.
    const QString path = QDir::toNativeSeparators(EventListPath(QStringLiteral("huge.etl")));
    ASSERT_EQ(Boxes(), QStringList{"The event list file " + path +
                                   " cannot be loaded into a VQ: it holds 65537 records, more than the 65536 "
                                   "of the VQ's event list memory."});
    EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(page->m_comboEventList->hasFocus() || !QApplication::focusWidget());
    EXPECT_TRUE(History(QStringLiteral("EventListHist")).isEmpty());
    EXPECT_FALSE(context.m_loadSystem);
}

TEST_F(PageLoadOption, AMissingListIsCreatedOnYesAndAcceptedOnTheNextNext) {
    Start();
    // "abc" is abc.etl in the event list folder.
    EXPECT_FALSE(Next(QStringLiteral("abc")));
    ASSERT_EQ(Boxes(), QStringList{QString::fromLatin1(kCreateQuestion)});
    EXPECT_EQ(env.prompter.boxes[0].buttons, MsgButtons::YesNo);
    QFile created(EventListPath(QStringLiteral("abc.etl")));
    ASSERT_TRUE(created.open(QIODevice::ReadOnly));
    const QByteArray bytes = created.readAll();
    // The created file is 578 bytes and decodes through the etl library to its default table.
    ASSERT_EQ(bytes.size(), 578);
    const auto events = etl::Decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), 578));
    EXPECT_EQ(events, etl::DefaultTable());
    EXPECT_FALSE(context.m_loadSystem) << "the page stays without opening anything";

    env.prompter.boxes.clear();
    // The second Next finds the file and moves to the image page, storing native full paths for
    // the list and the xif, the chosen interface, both histories, the profile's interface entry
    // and the log lines.
    ASSERT_TRUE(Next(QStringLiteral("abc")));
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(w->CurrentPageId(), kPageAppImage);
    const CWizardChoices& c = w->m_choices;
    EXPECT_EQ(c.eventListPath, QDir::toNativeSeparators(EventListPath(QStringLiteral("abc.etl"))));
    EXPECT_EQ(c.interfaceName, QStringLiteral("VQNET1"));
    EXPECT_EQ(c.xifPath,
              QDir::toNativeSeparators(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/vq70.xif"))));
    EXPECT_EQ(page->m_eventListPath, c.eventListPath);
    EXPECT_TRUE(context.m_loadSystem && context.m_deviceTemplate);
    EXPECT_EQ(History(QStringLiteral("EventListHist")), QStringList{QStringLiteral("abc")});
    EXPECT_EQ(History(QStringLiteral("XifHist")).value(0), QStringLiteral("vq70"));
    EXPECT_EQ(OpenProfile()->value(QStringLiteral("NI Selection")).toString(), QStringLiteral("VQNET1"));
    EXPECT_TRUE(Log().contains(
        "Event file chosen: abc\r\n\r\nNI chosen: VQNET1\r\n\r\nXif file chosen: vq70\r\n\r\n"))
        << Log().toStdString();

    // Coming back closes the load side and counts one VQ again.
    w->m_choices.vqCount = 3;
    w->SetActivePage(kPageLoadOption);
    EXPECT_EQ(w->m_choices.vqCount, 1);
    // The system object kept from before now throws ovx::Error, which shows the load side was
    // closed.
    EXPECT_THROW(context.m_loadSystem->GetSubsystems(), ovx::Error);
}

TEST_F(PageLoadOption, AnExtensionTypedIsKeptAndNoLeavesNothing) {
    Start();
    // The queued No answers only the first box; the next question gets the default Yes.
    env.prompter.Answer(MsgResult::No);
    EXPECT_FALSE(Next(QStringLiteral("abc.x")));
    // A typed extension is kept as is: neither "abc.x" nor "abc.x.etl" exists after No, and Yes
    // creates "abc.x" itself at 578 bytes.
    EXPECT_FALSE(QFile::exists(EventListPath(QStringLiteral("abc.x"))));
    EXPECT_FALSE(QFile::exists(EventListPath(QStringLiteral("abc.x.etl"))));
    EXPECT_FALSE(Next(QStringLiteral("abc.x")));  // Yes by default
    EXPECT_TRUE(QFile::exists(EventListPath(QStringLiteral("abc.x"))));
    EXPECT_EQ(QFileInfo(EventListPath(QStringLiteral("abc.x"))).size(), 578);
}

TEST_F(PageLoadOption, EmptyHistoryShowsDefaultAndEmptyTextsAreRefused) {
    Start();
    EXPECT_EQ(page->m_comboEventList->currentText(), QStringLiteral("Default"));
    EXPECT_FALSE(Next(QString()));
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("You must enter a file name of the Event List file.")});

    // "Default" is Default.etl in the event list folder, offered for creation.
    env.prompter.boxes.clear();
    env.prompter.Answer(MsgResult::No);
    EXPECT_FALSE(Next(QStringLiteral("Default")));
    EXPECT_EQ(Boxes(), QStringList{QString::fromLatin1(kCreateQuestion)});
    EXPECT_FALSE(QFile::exists(EventListPath(QStringLiteral("Default.etl"))));
    // Yes creates Default.etl and the page stays.
    EXPECT_FALSE(Next(QStringLiteral("Default"), QString()));  // Yes: created, still here
    ASSERT_EQ(QFileInfo(EventListPath(QStringLiteral("Default.etl"))).size(), 578);
    env.prompter.boxes.clear();
    // With the list now present, the empty xif text is what gets refused.
    EXPECT_FALSE(Next(QStringLiteral("Default"), QString()));
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("You must enter the file name of the xif file.")});
    // The interface was opened before the xif check and stays open.
    EXPECT_TRUE(context.m_loadSystem);

    env.prompter.boxes.clear();
    EXPECT_FALSE(Next(QStringLiteral("Default"), QStringLiteral("vq71")));
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral(
                           "The xif file you specified does not exist. Please re-enter the file name.")});
    // A refused xif name does not go to the head of XifHist.
    EXPECT_TRUE(History(QStringLiteral("XifHist")).value(0) != QStringLiteral("vq71"));
}

// A .xif with a broken line: the box is the object server's description,
// naming the file, the line and the fault, and the page stays.
TEST_F(PageLoadOption, AMalformedXifIsNamedWithItsLineAndFault) {
    // A valid ten-record list, so Next gets as far as the xif.
    WriteBytes(QStringLiteral("list.etl"), 340);
    const QString xif = Path(QStringLiteral("Import/Quillane/vq/Version 1.1/broken.xif"));
    {
        QFile f(xif);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ovx-xif 1\nprogram_id 900001013C8A0400\n\nnv outX count input\n");
    }
    // Gives broken.xif an .xfb of the same base name beside it, as vq70 has.
    QFile::copy(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/vq70.xfb")),
                Path(QStringLiteral("Import/Quillane/vq/Version 1.1/broken.xfb")));
    Start();
    EXPECT_FALSE(Next(QStringLiteral("list"), QStringLiteral("broken")));
    ASSERT_EQ(Boxes(),
              QStringList{QStringLiteral("Cannot read the external interface file %1, line 4: after the nv "
                                         "type only the word \"node\" may follow")
                              .arg(QDir::toNativeSeparators(xif))});
    EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(env.prompter.boxes[0].icon, MsgIcon::Stop);
    EXPECT_TRUE(History(QStringLiteral("XifHist")).value(0) != QStringLiteral("broken"));
}

// A null stored value leaves the profile without an interface entry.
struct NiCase {
    const char* stored;
    const char* selected;
};

class StoredInterface : public PageLoadOption, public ::testing::WithParamInterface<NiCase> {};

// The box lists two interfaces; a stored name matching one but for case selects it, and an unknown
// or absent name selects the first, "SERIAL1".
TEST_P(StoredInterface, SelectsTheMatchIgnoringCaseElseTheFirst) {
    if (GetParam().stored) OpenProfile()->setValue(QStringLiteral("NI Selection"), GetParam().stored);
    Start();
    EXPECT_EQ(page->m_comboNi->count(), 2);
    EXPECT_EQ(page->m_comboNi->currentText(), QString::fromLatin1(GetParam().selected));
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredInterface,
                         ::testing::Values(NiCase{nullptr, "SERIAL1"}, NiCase{"vqnet1", "VQNET1"},
                                           NiCase{"GONE1", "SERIAL1"}));

TEST_F(PageLoadOption, TheVersionUpdateMessageComesOnlyWithAGreaterFolder) {
    Start();  // first start: the folders fill the box without a message
    EXPECT_TRUE(Boxes().isEmpty());
    // Item 0 is the Version 1.1 file by base name; item 1 is the older Version 1.0 file by full
    // native path.
    EXPECT_EQ(page->m_comboXif->itemText(0), QStringLiteral("vq70"));
    EXPECT_EQ(page->m_comboXif->itemText(1),
              QDir::toNativeSeparators(Path(QStringLiteral("Import/Quillane/vq/Version 1.0/vq70.xif"))));
    // Destroying the sheet makes the next Start build a new page and rerun its start-up scan.
    w.reset();
    Start();  // nothing new
    EXPECT_TRUE(Boxes().isEmpty());
    w.reset();
    // A Version 1.2 folder, greater than 1.1, holding vq72.xif: the next start shows the message,
    // selects vq72 and stores the 1.2 folder, with a trailing separator, as LastXifDefDir.
    QDir(env.dir.path()).mkpath(QStringLiteral("Import/Quillane/vq/Version 1.2"));
    QFile::copy(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/vq70.xif")),
                Path(QStringLiteral("Import/Quillane/vq/Version 1.2/vq72.xif")));
    Start();
    ASSERT_EQ(Boxes(), QStringList{QString::fromLatin1(kVersionUpdate)});
    EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Version Update"));
    EXPECT_EQ(env.prompter.boxes[0].icon, MsgIcon::Information);
    EXPECT_EQ(page->m_comboXif->currentText(), QStringLiteral("vq72"));
    EXPECT_EQ(OpenProfile()->value(QStringLiteral("LastXifDefDir")).toString(),
              QDir::toNativeSeparators(Path(QStringLiteral("Import/Quillane/vq/Version 1.2/"))));
}

TEST_F(PageLoadOption, BrowseStartsInTheRightFoldersAndShortensTheChoice) {
    WriteBytes(QStringLiteral("site.etl"), 340);
    Start();
    // The dialogs are answered in order: the xif, then the list, then a cancel that leaves the
    // list text as it was.
    env.fileDialog.Answer(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/vq70.xif")));
    page->m_btnBrowseXif->click();
    env.fileDialog.Answer(EventListPath(QStringLiteral("site.etl")));
    page->m_btnBrowseEtl->click();
    env.fileDialog.Answer(std::nullopt);  // cancelled: the text stays
    page->m_btnBrowseEtl->click();

    ASSERT_EQ(env.fileDialog.requests.size(), 3u);
    const FileDialogRequest& xif = env.fileDialog.requests[0];
    // Both dialogs open existing files only, start in the folder of their kind and filter by their
    // extension; the chosen files come back as base names without folder or extension.
    EXPECT_TRUE(xif.open);
    EXPECT_EQ(xif.flags, unsigned(kFileDlgHideReadOnly | kFileDlgFileMustExist));
    EXPECT_EQ(xif.defaultExt, QStringLiteral("xif"));
    EXPECT_EQ(xif.filter, QStringLiteral("External Interface File {*.xif}|*.xif|All files {*.*}|*.*||"));
    EXPECT_EQ(xif.initialDir,
              QDir::toNativeSeparators(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/"))));
    const FileDialogRequest& list = env.fileDialog.requests[1];
    EXPECT_EQ(list.flags, unsigned(kFileDlgHideReadOnly | kFileDlgFileMustExist));
    EXPECT_EQ(list.defaultExt, QStringLiteral("etl"));
    EXPECT_EQ(list.filter, QStringLiteral("Event List File {*.etl}|*.etl|All files {*.*}|*.*||"));
    EXPECT_EQ(list.initialDir, QDir::toNativeSeparators(Path(QStringLiteral("Vq/EventList/"))));
    EXPECT_EQ(page->m_comboXif->currentText(), QStringLiteral("vq70"));
    EXPECT_EQ(page->m_comboEventList->currentText(), QStringLiteral("site"));
}

TEST_F(PageLoadOption, EditStartsTheEditorWithoutWaitingOrSaysItFailed) {
    QStringList started;
    // Records each command line instead of starting a program, and reports success.
    SetProgramStarter([&](const QString& commandLine) {
        started << commandLine;
        return true;
    });
    Start();
    page->m_comboEventList->setEditText(QStringLiteral("plant"));
    page->m_btnEdit->click();  // missing: created on Yes, then edited
    const QString path = QDir::toNativeSeparators(EventListPath(QStringLiteral("plant.etl")));
    // Edit asks with its own caption and question icon, naming the full path; the default Yes
    // creates the 578-byte file, puts "plant" in the history and at the box's head, then starts
    // the editor with the path quoted.
    ASSERT_EQ(Boxes(), QStringList{QStringLiteral("The file: ") + path +
                                   QStringLiteral(" does not exist. Would you like to create it?")});
    EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Vaquor Loading Wizard"));
    EXPECT_EQ(env.prompter.boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(started, QStringList{QStringLiteral("EventListEditor.exe \"") + path + QLatin1Char('"')});
    EXPECT_EQ(QFileInfo(path).size(), 578);
    EXPECT_EQ(History(QStringLiteral("EventListHist")), QStringList{QStringLiteral("plant")});
    EXPECT_EQ(page->m_comboEventList->itemText(0), QStringLiteral("plant"));

    // The editor does not start: the failure message.
    SetProgramStarter([](const QString&) { return false; });
    env.prompter.boxes.clear();
    page->m_btnEdit->click();
    SetProgramStarter(nullptr);
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("FAILED to open the event list ") + path +
                                   QStringLiteral(" on Event List Editor.")});
    EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Error"));

    env.prompter.boxes.clear();
    page->m_comboEventList->setEditText(QString());
    // Empty text is refused with Edit's own wording, not Next's.
    page->m_btnEdit->click();
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("You must enter the event list file name.")});
}

// An event list that cannot be created (its folder is missing) is named in
// the file utilities' message, on Next and on Edit alike, and the page stays.
TEST_F(PageLoadOption, AListThatCannotBeCreatedIsNamedOnNextAndEdit) {
    // The starter sets the flag, so any editor start would be seen.
    bool started = false;
    SetProgramStarter([&](const QString&) { return started = true; });
    Start();
    // The folder does not exist, so creating abc.etl there fails after Yes.
    const QString typed = QDir::toNativeSeparators(Path(QStringLiteral("no such folder/abc")));
    const QString path = typed + QStringLiteral(".etl");
    const QString failed =
        QStringLiteral(
            "Failed to open or create the file %1. Please make sure the file name is valid "
            "and the directory exists already.")
            .arg(path);
    struct Case {
        const char* name;
        std::function<void()> press;
        QString question;
    };
    const Case cases[] = {
        {"next", [&] { Next(typed); }, QString::fromLatin1(kCreateQuestion)},
        {"edit",
         [&] {
             page->m_comboEventList->setEditText(typed);
             page->m_btnEdit->click();
         },
         QStringLiteral("The file: ") + path +
             QStringLiteral(" does not exist. Would you like to create it?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.prompter.boxes.clear();
        c.press();
        // Each press shows its create question and then the same failure message; the page stays
        // and no file exists.
        EXPECT_EQ(Boxes(), (QStringList{c.question, failed}));
        EXPECT_EQ(w->CurrentPageId(), kPageLoadOption);
        EXPECT_FALSE(QFile::exists(path));
    }
    // Cleared before the local flag it captures goes out of scope.
    SetProgramStarter(nullptr);
    // Edit never reached the editor, and neither press added the name to the history.
    EXPECT_FALSE(started);
    EXPECT_TRUE(History(QStringLiteral("EventListHist")).isEmpty());
}

// The three texts are kept when the page is left, so that Back and then
// Next show them as they were typed.
TEST_F(PageLoadOption, TextsTypedComeBackAfterBack) {
    LoadPagesSite::Start(kPageLoadOption, kOptionLoadApplicationOnly);  // Back leads to the main page
    page = w->m_pageLoadOption;
    page->m_comboNi->setCurrentText(QStringLiteral("VQNET1"));
    page->m_comboXif->setEditText(QStringLiteral("typed xif"));
    page->m_comboEventList->setEditText(QStringLiteral("typed list"));
    page->OnWizardBack();  // what Back runs
    QCoreApplication::processEvents();
    ASSERT_NE(w->CurrentPageId(), kPageLoadOption);
    page->m_comboXif->setEditText(QString());  // what another visit would not show
    page->m_comboEventList->setEditText(QString());
    w->SetActivePage(kPageLoadOption);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->m_comboNi->currentText(), QStringLiteral("VQNET1"));
    EXPECT_EQ(page->m_comboXif->currentText(), QStringLiteral("typed xif"));
    EXPECT_EQ(page->m_comboEventList->currentText(), QStringLiteral("typed list"));
}

// More version folders than a history holds: the box offers all their files,
// "XifHist" keeps the first eight.
TEST_F(PageLoadOption, TheStoredHistoryKeepsAtMostEight) {
    const QString source = Path(QStringLiteral("Import/Quillane/vq/Version 1.1/vq70.xif"));
    // Ten folders, Version 2.0 to 2.9, each with its own vqN.xif, beside the fixture's 1.0 and 1.1
    // files give 12 entries; XifHist holds only the first eight in the box's order.
    for (int v = 0; v < 10; ++v) {
        const QString rel = QStringLiteral("Import/Quillane/vq/Version 2.%1/").arg(v);
        QDir(env.dir.path()).mkpath(rel);
        ASSERT_TRUE(QFile::copy(source, Path(rel + QStringLiteral("vq%1.xif").arg(v))));
    }
    Start();
    EXPECT_EQ(page->m_comboXif->count(), 12);
    QStringList offered;
    for (int i = 0; i < page->m_comboXif->count(); ++i) offered << page->m_comboXif->itemText(i);
    EXPECT_EQ(History(QStringLiteral("XifHist")), offered.mid(0, 8));
}

}  // namespace
