// The application image page offscreen: which controls show, the list of
// images at start, Next with its checks, messages and log lines, compiling
// the program (through the real plug-in) and both Browse dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include "WizardEnv.h"
#include "app/MainWizard.h"
#include "app/SetupApp.h"
#include "context/SetupContext.h"
#include "load/AppImageRules.h"
#include "load/ui/CPageAppImage.h"
#include "util/HistoryList.h"
#include "util/Registry.h"
#include "vqfield/apb.h"

namespace {

// Each text is compared verbatim with what the page shows. kVersionUpdate is the only one raised
// at start; the rest are Stop boxes raised by Next.
const char* const kNoImageText = "You must enter the file name of the application image file.";
const char* const kImageMissing = "The file you specified does not exist. Please re-enter the file name.";
const char* const kNoSourceText = "You must enter the file name of the source interpreted program.";
const char* const kSourceMissing =
    "The interpreted program file you specified does not exist. Please re-enter.";
const char* const kVersionUpdate =
    "There has been a version update of the application image file. The newest version has been selected "
    "for you on the next page.";

class PageAppImage : public ::testing::Test {
protected:
    // The folders and images must exist before Start builds the page, which reads them when shown.
    // bin and types stay empty unless a test copies a compiler in, and the NoCompiler row depends
    // on that.
    void SetUp() override {
        QDir root(env.dir.path());
        root.mkpath(QStringLiteral("Import/Quillane/vq/Version 1.0"));
        root.mkpath(QStringLiteral("Import/Quillane/vq/Version 1.1"));
        root.mkpath(QStringLiteral("Vq/IntProg"));
        root.mkpath(QStringLiteral("bin"));
        root.mkpath(QStringLiteral("types"));
        Touch(QStringLiteral("Import/Quillane/vq/Version 1.0/old.apb"),
              Apb(vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(64, 1))));
        Touch(QStringLiteral("Import/Quillane/vq/Version 1.1/vq70.apb"),
              Apb(vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(64, 2))));
        // The log is opened before any wizard exists, so Log() later returns every line the page
        // writes during Start and Next.
        OpenLogFile();
        // m_bInterpretedProgram lives on the application object and outlives the test. Saving it
        // here and restoring it in TearDown stops one test's Start from changing the next test's
        // controls.
        m_savedSwitch = TheApp().m_bInterpretedProgram;
    }
    void TearDown() override {
        // page points into the wizard, so once w is reset page must not be used until Start sets
        // it again.
        w.reset();
        TheApp().m_bInterpretedProgram = m_savedSwitch;
    }

    // The interpreted switch is set before the wizard is constructed, and mainOption before show,
    // so the page sees both when it first lays out. An ASSERT failure here returns only from Start
    // and leaves page as it was.
    void Start(int mainOption, bool interpreted) {
        TheApp().m_bInterpretedProgram = interpreted;
        w = std::make_unique<CMainWizard>(&context);
        w->m_choices.mainOption = mainOption;
        w->show();
        w->SetActivePage(kPageAppImage);
        // Lets the show and the page switch finish before the current page id is checked.
        QCoreApplication::processEvents();
        ASSERT_EQ(w->CurrentPageId(), kPageAppImage);
        page = w->m_pageAppImage;
    }
    // Types the texts and presses Next; true when the sheet moved on.
    bool Next(const QString& image, const QString& program = QString()) {
        page->m_comboImage->setEditText(image);
        page->m_comboProgram->setEditText(program);
        page->OnWizardNext();
        QCoreApplication::processEvents();
        return w->CurrentPageId() == kPageBatch;
    }
    // Joins a relative path to the install root with a forward slash, e.g. "bin" becomes
    // InstallPath("/bin"). Texts the page shows are compared through QDir::toNativeSeparators.
    QString Path(const QString& relative) const { return env.InstallPath(QLatin1Char('/') + relative); }
    // Creates or truncates the file, whose directory must already exist, and writes text. The
    // default "x" is one byte; read as an .apb it is the "shorter than its header" case.
    void Touch(const QString& relative, const QByteArray& text = "x") const {
        QFile f(Path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Copies MakeApb's byte vector into a QByteArray of the same length, ready for Touch.
    static QByteArray Apb(const std::vector<std::uint8_t>& bytes) {
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    QByteArray Log() const { return WizardEnv::LogFileBytes(); }
    QStringList Boxes() const { return env.BoxTexts(); }
    static QStringList History(const QString& section) { return WizardEnv::HistoryEntries(section); }
    // Copies the built code generator from VQ_TEST_BIN_DIR into the install's bin and vq70.qpt
    // from VQ_SOURCE_DIR into types. Both variables must be set by the test run, or the copies
    // fail and the ASSERTs stop this helper.
    void InstallRealCompiler() const {
        const QString bin = QString::fromLocal8Bit(qgetenv("VQ_TEST_BIN_DIR"));
        const QString src = QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR"));
        ASSERT_TRUE(QFile::copy(bin + QLatin1Char('/') + CodeGeneratorFileName(),
                                Path(QStringLiteral("bin/")) + CodeGeneratorFileName()));
        ASSERT_TRUE(QFile::copy(src + QStringLiteral("/demo/types/vq70.qpt"),
                                Path(QStringLiteral("types/vq70.qpt"))));
    }

    WizardEnv env;
    CSetupContext context;
    std::unique_ptr<CMainWizard> w;
    CPageAppImage* page = nullptr;
    bool m_savedSwitch = false;
};

// One row per combination of main option, interpreted switch and stored choice, giving the
// expected visibility, check state, enabled state and prompt.
struct ControlsCase {
    int mainOption;
    bool interpreted;
    int storedLoad;  // "LoadAppImage"; -1: never stored
    bool checkShown, checked, imageEnabled, programShown, imageOnlyPrompt;
};

class PageAppImageControls : public PageAppImage, public ::testing::WithParamInterface<ControlsCase> {};

// The stored LoadAppImage value is written before Start because the page reads it while being
// built.
TEST_P(PageAppImageControls, FollowOptionSwitchAndStoredChoice) {
    const ControlsCase& c = GetParam();
    if (c.storedLoad >= 0) OpenProfile()->setValue(QStringLiteral("LoadAppImage"), c.storedLoad);
    Start(c.mainOption, c.interpreted);
    EXPECT_EQ(page->m_checkLoad->isVisible(), c.checkShown);
    EXPECT_EQ(page->m_checkLoad->isChecked(), c.checked);
    EXPECT_EQ(page->m_comboImage->isEnabled(), c.imageEnabled);
    // The Browse button must follow the image combo's enabled state in every row.
    EXPECT_EQ(page->m_btnBrowseImage->isEnabled(), c.imageEnabled);
    EXPECT_EQ(page->m_groupProgram->isVisible(), c.programShown);
    EXPECT_EQ(page->m_comboProgram->isVisible(), c.programShown);
    EXPECT_EQ(page->m_btnBrowseProgram->isVisible(), c.programShown);
    EXPECT_EQ(page->m_prompt->text(),
              c.imageOnlyPrompt ? QStringLiteral("Enter the file path of the .apb file.") : kAppImagePrompt);
}

// Option 0 with nothing stored starts checked. Option 1 with 0 stored starts unchecked, so the
// image controls are disabled. Option 2 hides the box but keeps it checked whatever was stored,
// and shows the short .apb prompt. The program group appears only when interpreted is true and the
// option is not 2.
INSTANTIATE_TEST_SUITE_P(Cases, PageAppImageControls,
                         ::testing::Values(ControlsCase{0, false, -1, true, true, true, false,
                                                        false},  // default: load
                                           ControlsCase{0, true, -1, true, true, true, true, false},
                                           ControlsCase{1, true, 0, true, false, false, true, false},
                                           ControlsCase{1, false, 0, true, false, false, false, false},
                                           // Only the image: mandatory, and no program even with "-i".
                                           ControlsCase{2, true, 0, false, true, true, false, true},
                                           ControlsCase{2, false, 1, false, true, true, false, true}));

// With no stored choice the box starts checked, so the first click clears it and disables the
// image controls. The second click enables them and should focus the combo. An offscreen run may
// have no focus widget at all, which the last check also accepts.
TEST_F(PageAppImage, TheCheckBoxEnablesTheImageControls) {
    Start(kOptionLoadDatabase, false);
    page->m_checkLoad->click();
    EXPECT_FALSE(page->m_checkLoad->isChecked());
    EXPECT_FALSE(page->m_comboImage->isEnabled());
    EXPECT_FALSE(page->m_btnBrowseImage->isEnabled());
    page->m_checkLoad->click();
    EXPECT_TRUE(page->m_comboImage->isEnabled());
    EXPECT_TRUE(page->m_btnBrowseImage->isEnabled());
    EXPECT_TRUE(page->m_comboImage->hasFocus() || !QApplication::focusWidget());
}

// With no LastAppImageDefDir stored, the page picks the highest version folder silently. Its image
// is listed as "vq70", the older image by its full native path. The same list is saved as
// AppImageHist, and the folder is recorded with a trailing separator.
TEST_F(PageAppImage, FirstStartOffersTheVersionFoldersWithoutAMessage) {
    Start(kOptionLoadDatabase, false);
    EXPECT_TRUE(env.prompter.boxes.empty());
    QStringList items;
    for (int i = 0; i < page->m_comboImage->count(); ++i) items << page->m_comboImage->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("vq70"), QDir::toNativeSeparators(Path(QStringLiteral(
                                                              "Import/Quillane/vq/Version 1.0/old.apb")))}));
    EXPECT_EQ(History(QStringLiteral("AppImageHist")), items);
    EXPECT_EQ(OpenProfile()->value(QStringLiteral("LastAppImageDefDir")).toString(),
              QDir::toNativeSeparators(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/"))));
}

// Storing Version 1.1 as already seen keeps the saved history "mine" and raises no box. After a
// Version 1.2 folder appears, the next start raises the Version Update box once and puts "new"
// first in both the combo and the history.
TEST_F(PageAppImage, ANewerVersionFolderReplacesTheHistoryAfterAMessage) {
    CHistoryList h;
    h.Add(QStringLiteral("mine"));
    h.SaveToRegistry(QStringLiteral("AppImageHist"));
    // Seen before: no message, the history stays.
    OpenProfile()->setValue(
        QStringLiteral("LastAppImageDefDir"),
        QDir::toNativeSeparators(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/"))));
    Start(kOptionLoadDatabase, false);
    EXPECT_TRUE(env.prompter.boxes.empty());
    EXPECT_EQ(page->m_comboImage->currentText(), QStringLiteral("mine"));
    // The next Start builds a new page, which rereads the folders and the profile.
    w.reset();

    QDir(env.dir.path()).mkpath(QStringLiteral("Import/Quillane/vq/Version 1.2"));
    // Next is never called in this test, so the one-byte content is not checked; only the file's
    // presence in the new folder matters.
    Touch(QStringLiteral("Import/Quillane/vq/Version 1.2/new.apb"));
    Start(kOptionLoadDatabase, false);
    ASSERT_EQ(env.prompter.boxes.size(), 1u);
    EXPECT_EQ(env.prompter.boxes[0].text, QString::fromUtf8(kVersionUpdate));
    EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Version Update"));
    EXPECT_EQ(env.prompter.boxes[0].icon, MsgIcon::Information);
    EXPECT_EQ(page->m_comboImage->currentText(), QStringLiteral("new"));
    EXPECT_EQ(History(QStringLiteral("AppImageHist")).value(0), QStringLiteral("new"));
}

// name is also used as the generated test name, so each row must have a distinct name that is a
// valid identifier.
struct NextCase {
    const char* name;
    int mainOption;
    bool interpreted;
    bool checked;
    const char* image;
    const char* program;
    const char* message;  // null: moves on
    const char* focus;    // objectName of the focused combo box, or ""
    const char* logLine;  // a line the log holds afterwards, or ""
};

class PageAppImageNext : public PageAppImage, public ::testing::WithParamInterface<NextCase> {};

TEST_P(PageAppImageNext, ChecksInOrder) {
    const NextCase& c = GetParam();
    // Gives the NoCompiler row a source that exists. No code generator is in bin, so the compile
    // step cannot start.
    Touch(QStringLiteral("Vq/IntProg/missing-compiler.qpl"));
    Start(c.mainOption, c.interpreted);
    // Only boxes raised by Next are compared.
    env.prompter.boxes.clear();
    // The starting check state depends on the option and the profile, so the box is clicked only
    // when it differs from the row.
    if (page->m_checkLoad->isChecked() != c.checked) page->m_checkLoad->click();
    const bool moved = Next(QString::fromUtf8(c.image), QString::fromUtf8(c.program));
    EXPECT_EQ(moved, c.message == nullptr);
    if (c.message) {
        QString expected = QString::fromUtf8(c.message);
        // The NoCompiler text ends with the bin path, which depends on the temporary root. The row
        // holds only the fixed prefix, and the native path is appended here.
        if (expected.endsWith(QStringLiteral("directory: ")))
            expected += QDir::toNativeSeparators(Path(QStringLiteral("bin")));
        // Joining with '|' turns a missing or extra box into a visible difference in one string.
        ASSERT_EQ(Boxes().join(QLatin1Char('|')).toStdString(), expected.toStdString());
        EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(env.prompter.boxes[0].icon, MsgIcon::Stop);
    } else {
        EXPECT_TRUE(env.prompter.boxes.empty()) << Boxes().join(QLatin1Char('|')).toStdString();
    }
    // An empty focus skips the check. Rows expect combo1008 after an image error and combo1033
    // after a program error.
    if (*c.focus) {
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromUtf8(c.focus));
    }
    if (*c.logLine) {
        EXPECT_TRUE(Log().contains(QByteArray(c.logLine) + "\r\n")) << Log().toStdString();
    }
    // LoadAppImage is stored even when Next stops: ImageEmpty stores 1 and NoCompiler stores 0.
    // Option 2 has no box, so its profile value is not checked, while loadImage is then true
    // regardless.
    if (c.mainOption != kOptionLoadApplicationOnly) {
        EXPECT_EQ(OpenProfile()->value(QStringLiteral("LoadAppImage")).toInt(), c.checked ? 1 : 0);
    }
    EXPECT_EQ(w->m_choices.loadImage, c.mainOption == kOptionLoadApplicationOnly || c.checked);
}

// SourceEmpty still logs the image choice, so the image step runs before the program check.
// OnlyImageIgnoresTheProgram moves on with interpreted set and an empty program. NoCompiler leaves
// the image unchecked, so only the compile step fails, and it writes the End Interpreter Program
// Error line.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageAppImageNext,
    ::testing::Values(
        NextCase{"NoImageNeeded", 0, false, false, "", "", nullptr, "",
                 "Chose not to load application image"},
        NextCase{"ImageInNewestFolder", 1, false, true, "vq70", "", nullptr, "",
                 "Chose to load application image file: vq70"},
        NextCase{"ImageEmpty", 1, false, true, "", "", kNoImageText, "", ""},
        NextCase{"ImageMissing", 1, false, true, "nosuch", "", kImageMissing, "combo1008", ""},
        NextCase{"OnlyImageIsMandatory", 2, false, false, "", "", kNoImageText, "", ""},
        NextCase{"OnlyImageIgnoresTheProgram", 2, true, true, "vq70", "", nullptr, "",
                 "Chose to load application image file: vq70"},
        NextCase{"SourceEmpty", 0, true, false, "", "", kNoSourceText, "",
                 "Chose not to load application image"},
        NextCase{"SourceMissing", 0, true, false, "", "nosuch", kSourceMissing, "combo1033", ""},
        // The source exists, but there is no compiler in bin.
        NextCase{"NoCompiler", 1, true, false, "", "missing-compiler",
                 "Cannot find qpicg.dll in the directory: ", "", "End Interpreter Program Error"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case writes bad.apb into the newest folder, and typing "bad" resolves to it. Flipping the
// low bit of byte 40 keeps the size but breaks the checksum. A different program ID gives the
// wrong-device fault, and a single byte is shorter than a header. In every case Next stays, focus
// returns to the image combo, and "bad" stays out of the history.
TEST_F(PageAppImage, AnImageAVqWouldRefuseIsNamedWithItsFault) {
    QByteArray flipped = Apb(vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(64, 3)));
    flipped[40] = char(flipped[40] ^ 0x01);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* fault;  // as the unit says it
    } cases[] = {
        {"bit-flipped", flipped, "image checksum does not match"},
        {"another device's", Apb(vqfield::MakeApb("0102030405060708", vqfield::PatternBody(64, 3))),
         "image is for program ID 0102030405060708, not a VQ"},
        {"no image at all", "x", "image shorter than its header"},
    };
    Start(kOptionLoadDatabase, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.prompter.boxes.clear();
        // Touch truncates, so each case fully replaces the previous bad.apb.
        Touch(QStringLiteral("Import/Quillane/vq/Version 1.1/bad.apb"), c.bytes);
        EXPECT_FALSE(Next(QStringLiteral("bad")));
        const QString path =
            QDir::toNativeSeparators(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/bad.apb")));
        EXPECT_EQ(Boxes(), QStringList{"The application image file " + path +
                                       " cannot be loaded into a VQ: " + QString::fromUtf8(c.fault) + "."});
        EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Error"));
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("combo1008"));
        EXPECT_FALSE(History(QStringLiteral("AppImageHist")).contains(QStringLiteral("bad")));
    }
}

// A code generator that says it compiled, while the .x file it leaves is
// no program a VQ takes.
TEST_F(PageAppImage, ACompiledProgramAVqWouldRefuseStaysOnThePage) {
    // The fake generator reports success, but prog.x is pre-written as "ZZ". The expected message
    // shows the page checks the .x after generating and names the first non-hex byte and its
    // offset. On this failure neither the history nor programCompiled is filled.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VQ_FAKE_CODEGEN_DIR "/good/") + CodeGeneratorFileName(),
                            Path(QStringLiteral("bin/")) + CodeGeneratorFileName()));
    Touch(QStringLiteral("Vq/IntProg/prog.qpl"), "when pin {\n}\n");
    Touch(QStringLiteral("Vq/IntProg/prog.x"), "ZZ");
    Start(kOptionLoadDatabase, true);
    // Unchecking the box skips the image step, so the only error comes from the program.
    page->m_checkLoad->click();  // no image
    EXPECT_FALSE(Next(QString(), QStringLiteral("prog")));
    const QString compiled = QDir::toNativeSeparators(Path(QStringLiteral("Vq/IntProg/prog.x")));
    EXPECT_EQ(Boxes(),
              QStringList{"The compiled interpreted program file " + compiled +
                          " cannot be loaded into a VQ: it holds 'Z' at offset 0; a compiled program "
                          "is pairs of hexadecimal digits only."});
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("combo1033"));
    EXPECT_TRUE(History(QStringLiteral("IntProgHist")).isEmpty());
    EXPECT_TRUE(w->m_choices.programCompiled.isEmpty());
}

// With an empty program, Next stops at the program step. The image step has already run, so
// loadImage, the full resolved path of vq70.apb and the history entry all remain.
TEST_F(PageAppImage, AStopAfterTheImageKeepsWhatTheImageStepDecided) {
    Start(kOptionCompressAndLoad, true);
    EXPECT_FALSE(Next(QStringLiteral("vq70"), QString()));
    EXPECT_TRUE(w->m_choices.loadImage);
    EXPECT_EQ(w->m_choices.imagePath,
              QDir::toNativeSeparators(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/vq70.apb"))));
    EXPECT_EQ(History(QStringLiteral("AppImageHist")).value(0), QStringLiteral("vq70"));
}

// Counter.x is pre-written as "00", so the log must report the overwrite, and a size above 2
// afterwards shows the compiler replaced it. The expected log fragment fixes the order of the
// lines, including the blank CRLF lines. The .err path is derived from the source name.
TEST_F(PageAppImage, CompilesTheProgramAndMovesOn) {
    InstallRealCompiler();
    const QString src = QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR"));
    ASSERT_TRUE(QFile::copy(src + QStringLiteral("/demo/Vq/IntProg/Counter.qpl"),
                            Path(QStringLiteral("Vq/IntProg/Counter.qpl"))));
    Touch(QStringLiteral("Vq/IntProg/Counter.x"), "00");  // an earlier run's
    Start(kOptionLoadDatabase, true);
    ASSERT_TRUE(Next(QStringLiteral("vq70"), QStringLiteral("Counter")))
        << Boxes().join(QLatin1Char('|')).toStdString();

    const QString source = QDir::toNativeSeparators(Path(QStringLiteral("Vq/IntProg/Counter.qpl")));
    const QString compiled = QDir::toNativeSeparators(Path(QStringLiteral("Vq/IntProg/Counter.x")));
    const QByteArray log = Log();
    const QByteArray expected =
        "Chose to load application image file: vq70\r\n\r\n\r\nCompiling interpreted program from file:" +
        source.toUtf8() + "\r\nThe compiled file " + compiled.toUtf8() +
        " already exists. Overwriting this file.\r\nFinish compiling interpreted program.\r\n";
    EXPECT_TRUE(log.contains(expected)) << log.toStdString();
    EXPECT_EQ(w->m_choices.programPath, source);
    EXPECT_EQ(w->m_choices.programCompiled, compiled);
    EXPECT_EQ(page->m_program.errors,
              QDir::toNativeSeparators(Path(QStringLiteral("Vq/IntProg/Counter.err"))));
    QFile x(compiled);
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    EXPECT_GT(x.size(), 2);  // replaced by the compiler
    EXPECT_EQ(History(QStringLiteral("IntProgHist")), QStringList{QStringLiteral("Counter")});
}

TEST_F(PageAppImage, AFailedCompileFilesTheListingIntoTheLogAndStays) {
    InstallRealCompiler();
    Touch(QStringLiteral("Vq/IntProg/bad.qpl"), "when pin {\n    outAlarm = ;\n}\n");
    Start(kOptionLoadDatabase, true);
    page->m_checkLoad->click();  // no image
    EXPECT_FALSE(Next(QString(), QStringLiteral("bad")));
    EXPECT_EQ(Boxes().join(QLatin1Char('|')).toStdString(),
              "An error is found in the interpreter source program.\nPlease "
              "view the Interpreted Program Error section of the log for detail.");
    const QString source = QDir::toNativeSeparators(Path(QStringLiteral("Vq/IntProg/bad.qpl")));
    const QByteArray log = Log();
    const qsizetype begin = log.indexOf("************************* Begin Interpreter Program Error\r\n");
    const qsizetype listing = log.indexOf(source.toUtf8() + ":2:");
    const qsizetype end = log.indexOf("************************* End Interpreter Program Error\r\n");
    EXPECT_TRUE(begin >= 0 && begin < listing && listing < end) << log.toStdString();
    EXPECT_FALSE(log.contains("Finish compiling interpreted program."));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Vq/IntProg/bad.err"))));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Vq/IntProg/bad.x"))));
    EXPECT_TRUE(History(QStringLiteral("IntProgHist")).isEmpty());
    EXPECT_EQ(w->CurrentPageId(), kPageAppImage);
}

// A directory with the .qpl name gets past the missing-source check to the compiler. Its reason,
// that the source is a directory, is logged between the same markers, and the page stays.
TEST_F(PageAppImage, AFailedCompileOfWhatIsNoFileNamesTheReasonInTheLog) {
    InstallRealCompiler();
    ASSERT_TRUE(QDir(Path(QStringLiteral("Vq/IntProg"))).mkdir(QStringLiteral("folder.qpl")));
    Start(kOptionLoadDatabase, true);
    page->m_checkLoad->click();  // no image
    EXPECT_FALSE(Next(QString(), QStringLiteral("folder")));
    EXPECT_EQ(Boxes().join(QLatin1Char('|')).toStdString(),
              "An error is found in the interpreter source program.\nPlease "
              "view the Interpreted Program Error section of the log for detail.");
    const QString source = QDir::toNativeSeparators(Path(QStringLiteral("Vq/IntProg/folder.qpl")));
    const QByteArray log = Log();
    const qsizetype begin = log.indexOf("************************* Begin Interpreter Program Error\r\n");
    const qsizetype reason =
        log.indexOf(source.toUtf8() + ": cannot read the source file: it is a directory");
    const qsizetype end = log.indexOf("************************* End Interpreter Program Error\r\n");
    EXPECT_TRUE(begin >= 0 && begin < reason && reason < end) << log.toStdString();
    EXPECT_EQ(w->CurrentPageId(), kPageAppImage);
}

// The three queued answers are used in click order; the third, nullopt, cancels and leaves
// "Counter" in place. The image dialog opens in the newest version folder, the program dialog in
// Vq/IntProg/. Choices in those folders are shortened to base names without extension.
TEST_F(PageAppImage, BrowseStartsInTheRightFoldersAndShortensTheChoice) {
    Start(kOptionCompressAndLoad, true);
    env.fileDialog.Answer(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/vq70.apb")));
    page->m_btnBrowseImage->click();
    env.fileDialog.Answer(Path(QStringLiteral("Vq/IntProg/Counter.qpl")));
    page->m_btnBrowseProgram->click();
    env.fileDialog.Answer(std::nullopt);  // cancelled: the text stays
    page->m_btnBrowseProgram->click();

    ASSERT_EQ(env.fileDialog.requests.size(), 3u);
    const FileDialogRequest& image = env.fileDialog.requests[0];
    EXPECT_TRUE(image.open);
    EXPECT_EQ(image.flags, unsigned(kFileDlgHideReadOnly | kFileDlgFileMustExist));
    EXPECT_EQ(image.defaultExt, QStringLiteral("apb"));
    EXPECT_EQ(image.filter, QStringLiteral("Application Image File {*.apb}|*.apb|All files {*.*}|*.*||"));
    EXPECT_EQ(image.initialDir,
              QDir::toNativeSeparators(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/"))));
    const FileDialogRequest& program = env.fileDialog.requests[1];
    EXPECT_EQ(program.flags, unsigned(kFileDlgHideReadOnly | kFileDlgFileMustExist));
    EXPECT_EQ(program.defaultExt, QStringLiteral("qpl"));
    EXPECT_EQ(program.filter,
              QStringLiteral("Interpreted Program Source File {*.qpl}|*.qpl|All files {*.*}|*.*||"));
    EXPECT_EQ(program.initialDir, QDir::toNativeSeparators(Path(QStringLiteral("Vq/IntProg/"))));
    EXPECT_EQ(page->m_comboImage->currentText(), QStringLiteral("vq70"));
    EXPECT_EQ(page->m_comboProgram->currentText(), QStringLiteral("Counter"));
}

}  // namespace
