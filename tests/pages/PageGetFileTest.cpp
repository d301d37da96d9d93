// The compressed-file page offscreen: the shared history, Browse, and Next
// with its two messages and its log line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>

#include "WizardEnv.h"
#include "app/MainWizard.h"
#include "ns2vq/q70.h"
#include "pages/CPageGetFile.h"
#include "pages/CPageMain.h"
#include "util/HistoryList.h"
#include "util/Registry.h"

namespace {

// Fixture for the compressed-file page. Each test first seeds the shared history, then calls Start
// to reach the page, then drives the combo box and the Next or Browse buttons. The env member
// holds the fake message prompter and the fake file dialog that the assertions read back.
class PageGetFile : public ::testing::Test {
protected:
    // The default folder must exist before a test writes files into it. The log is opened so that
    // Log() has something to read once the page has written its line.
    void SetUp() override {
        QDir().mkpath(DefaultDir());
        OpenLogFile();
    }
    // Opens the sheet and goes to the file page through the main page.
    void Start() {
        w = std::make_unique<CMainWizard>();
        w->show();
        // Clicking this radio button on the main page picks the branch whose Next goes to the file
        // page. The assertion below checks that the wizard really arrived there.
        w->m_pageMain->findChild<QRadioButton*>(QStringLiteral("radio1001"))->click();
        w->NextButton()->click();
        // Lets queued page-change work finish before the current page id is read.
        QCoreApplication::processEvents();
        ASSERT_EQ(w->CurrentPageId(), kPageGetFile);
        page = w->m_pageGetFile;
    }
    // Destroying the wizard here closes its pages before the next test seeds new history.
    void TearDown() override { w.reset(); }
    // The folder where a bare name is looked up and where the Browse dialog starts.
    QString DefaultDir() const { return env.InstallPath(QStringLiteral("/Vq/CompressedDB")); }
    // A sound compressed database (of no hierarchy) at path.
    static void Touch(const QString& path) { Write(path, ns2vq::EncodeFile(ns2vq::Q70File{})); }
    // The bytes are written exactly as given. This lets damaged files be placed beside sound ones.
    static void Write(const QString& path, const std::vector<std::uint8_t>& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    // Types the fixture's typed text and presses Next. It returns true only if the wizard moved on
    // to the load-option page. False means the page refused the name and kept the user on it.
    bool Next() {
        page->m_combo->setEditText(typed);
        w->NextButton()->click();
        QCoreApplication::processEvents();
        return w->CurrentPageId() == kPageLoadOption;
    }
    // Reads the history back from the same "CompressHist" key that the page and the compression
    // page use. An empty list means nothing was saved.
    QStringList Stored() {
        CHistoryList h;
        h.LoadFromRegistry(QStringLiteral("CompressHist"));
        return h.Entries();
    }
    // An unreadable log gives an empty array, so contains() checks on it come out false.
    QByteArray Log() {
        QFile f(GetLogFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    WizardEnv env;
    std::unique_ptr<CMainWizard> w;
    CPageGetFile* page = nullptr;
    // The text that Next() types into the combo box before pressing the button.
    QString typed;
};

// Add() is called with "older" first. The box must still list "newest" at row 0 and show it as the
// current text.
TEST_F(PageGetFile, ShowsTheSharedHistoryMostRecentFirst) {
    CHistoryList h;
    h.Add(QStringLiteral("older"));
    h.Add(QStringLiteral("newest"));
    h.SaveToRegistry(QStringLiteral("CompressHist"));  // as the compression page leaves it
    Start();
    ASSERT_EQ(page->m_combo->count(), 2);
    EXPECT_EQ(page->m_combo->itemText(0), QStringLiteral("newest"));
    EXPECT_EQ(page->m_combo->itemText(1), QStringLiteral("older"));
    EXPECT_EQ(page->m_combo->currentText(), QStringLiteral("newest"));
}

// With nothing saved under the key, the box has no rows and no text.
TEST_F(PageGetFile, EmptyHistoryLeavesTheBoxEmpty) {
    Start();
    EXPECT_EQ(page->m_combo->count(), 0);
    EXPECT_EQ(page->m_combo->currentText(), QString());
}

// In each case exactly one Stop box captioned "Error" is shown and the page stays put. "none" is
// completed to the default folder plus ".q70", so its message names the same full path as the
// missing case.
TEST_F(PageGetFile, RefusedNamesStayOnThePageWithTheirMessage) {
    Start();
    const QString missing = DefaultDir() + QStringLiteral("/none.q70");
    const QString tooLong = QString(5000, QLatin1Char('n'));
    const struct {
        QString typed;
        QString message;
    } cases[] = {
        {QString(), QStringLiteral("You must enter the compressed database file name.")},
        {missing, QStringLiteral("The file: ") + missing + QStringLiteral(" does not exist")},
        {QStringLiteral("none"), QStringLiteral("The file: ") + missing + QStringLiteral(" does not exist")},
        // Too long for any path: refused whole, never cut down to another file's name.
        {tooLong, QStringLiteral("The file: ") + tooLong + QStringLiteral(" does not exist")},
    };
    // The prompter is cleared on every pass, so each case's count of one box counts only its own
    // box.
    for (const auto& c : cases) {
        env.prompter.boxes.clear();
        typed = c.typed;
        // Only the first 40 characters are printed, so the 5000-character case still gives a short
        // failure line.
        EXPECT_FALSE(Next()) << c.typed.left(40).toStdString();
        ASSERT_EQ(env.prompter.boxes.size(), 1u);
        EXPECT_EQ(env.prompter.boxes[0].text, c.message);
        EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(env.prompter.boxes[0].icon, MsgIcon::Stop);
    }
    // A refused name is neither saved to the history nor logged.
    EXPECT_TRUE(Stored().isEmpty());
    EXPECT_FALSE(Log().contains("is entered for loading"));
}

// Starts from a valid one-section database and makes two damaged copies. One has its last 5 bytes
// dropped. The other has bit 0x04 flipped in its middle byte, for example byte 100 of a 200-byte
// file.
TEST_F(PageGetFile, AFileAVqWouldRefuseIsNamedWithItsFault) {
    ns2vq::Q70File site;
    site.sections.emplace_back();
    site.sections.back().vq.name = "VQ";
    site.sections.back().vq.programId = ns2vq::kVqProgramIdPrefix + std::string("00");
    const std::vector<std::uint8_t> sound = ns2vq::EncodeFile(site);
    std::vector<std::uint8_t> cut(sound.begin(), sound.end() - 5), flipped = sound;
    flipped[flipped.size() / 2] ^= 0x04;
    const struct {
        const char* name;
        const char* typed;  // in the default folder
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"cut short", "cut", cut},
        {"bit-flipped", "flipped", flipped},
        // An event list typed on this page is no compressed database.
        {"an event list", "events.etl", std::vector<std::uint8_t>(17 * 34, 0x20)},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString path = DefaultDir() + "/" + c.typed;
        // Names without a dot get ".q70" added, as the page does. "events.etl" keeps its own
        // extension.
        if (!path.contains('.')) path += ".q70";
        Write(path, c.bytes);
        // The verifier's reason becomes the expected message text. The assertion that follows
        // confirms that each file really is faulty.
        const std::string verify = ns2vq::VerifyFile(QFile::encodeName(path).toStdString()).reason;
        ASSERT_FALSE(verify.empty());
        env.prompter.boxes.clear();
        typed = QString::fromLatin1(c.typed);
        EXPECT_FALSE(Next());
        // The expected text ends with the reason plus a full stop. The stop is added only when the
        // reason does not already end with one.
        ASSERT_EQ(env.prompter.boxes.size(), 1u);
        // The file and the fault, as `ns2vq verify` names it.
        EXPECT_EQ(QDir::fromNativeSeparators(env.prompter.boxes[0].text),
                  "The compressed database file " + path + " cannot be loaded into a VQ: " +
                      QString::fromStdString(verify) + (verify.back() == '.' ? "" : "."));
        EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Error"));
        // After the error, focus is back on the box, or offscreen no widget holds focus at all.
        EXPECT_TRUE(page->m_combo->hasFocus() || !QApplication::focusWidget());
    }
    EXPECT_TRUE(Stored().isEmpty());
    EXPECT_FALSE(Log().contains("is entered for loading"));
}

// "x" is saved first so the test can check that the new entry goes ahead of it. The bare name
// "net1" is found as net1.q70 in the default folder. The log line is framed by CRLF pairs.
TEST_F(PageGetFile, BareNameFindsTheFileInTheDefaultFolder) {
    Touch(DefaultDir() + QStringLiteral("/net1.q70"));
    CHistoryList h;
    h.Add(QStringLiteral("x"));
    h.SaveToRegistry(QStringLiteral("CompressHist"));
    Start();
    typed = QStringLiteral("net1");
    ASSERT_TRUE(Next());
    EXPECT_EQ(QDir::fromNativeSeparators(page->m_strPath), DefaultDir() + QStringLiteral("/net1.q70"));
    // The history keeps the name as typed, ahead of the older one.
    EXPECT_EQ(Stored(), (QStringList{QStringLiteral("net1"), QStringLiteral("x")}));
    EXPECT_TRUE(Log().contains("\r\nThe database file net1 is entered for loading.\r\n\r\n"))
        << Log().constData();
    EXPECT_TRUE(env.prompter.boxes.empty());
}

// The history holds "plant". Typing "pl" over the selected text must leave "pl" as the text, with
// no completion to "plant". So pl.q70 is loaded, and "pl" is saved ahead of "plant".
TEST_F(PageGetFile, APrefixOfAHistoryEntryTypedInIsTheNameUsed) {
    Touch(DefaultDir() + QStringLiteral("/plant.q70"));
    Touch(DefaultDir() + QStringLiteral("/pl.q70"));
    CHistoryList h;
    h.Add(QStringLiteral("plant"));
    h.SaveToRegistry(QStringLiteral("CompressHist"));
    Start();
    QLineEdit* edit = page->m_combo->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("pl"));
    EXPECT_EQ(page->m_combo->currentText(), QStringLiteral("pl"));
    w->NextButton()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(w->CurrentPageId(), kPageLoadOption);
    EXPECT_EQ(QDir::fromNativeSeparators(page->m_strPath), DefaultDir() + QStringLiteral("/pl.q70"));
    EXPECT_EQ(Stored(), (QStringList{QStringLiteral("pl"), QStringLiteral("plant")}));
    EXPECT_TRUE(Log().contains("The database file pl is entered for loading.")) << Log().constData();
}

// A choice inside the default folder is shown without the folder, and without ".q70" when it has
// that extension. A choice elsewhere keeps its folder but still drops ".q70". Next turns each
// shown form back into the full path.
TEST_F(PageGetFile, BrowseShowsTheShortFormAndNextExpandsItAgain) {
    const QString elsewhere = env.InstallPath(QStringLiteral("/other"));
    QDir().mkpath(elsewhere);
    const struct {
        QString chosen;
        QString shown;
        QString path;  // after Next
    } cases[] = {
        {DefaultDir() + "/site.q70", "site", DefaultDir() + "/site.q70"},
        {DefaultDir() + "/site.bin", "site.bin", DefaultDir() + "/site.bin"},
        {elsewhere + "/far.q70", elsewhere + "/far", elsewhere + "/far.q70"},
    };
    Start();
    for (const auto& c : cases) {
        Touch(c.chosen);
        // Sets the file that the fake dialog returns for the next Browse click.
        env.fileDialog.Answer(c.chosen);
        page->m_btnBrowse->click();
        ASSERT_FALSE(env.fileDialog.requests.empty());
        const FileDialogRequest& req = env.fileDialog.requests.back();
        EXPECT_TRUE(req.open);
        // Checks the request the page sends: an open dialog with these flags, "q70" as the default
        // extension, the default folder with a trailing slash, and a filter in the "|"-separated
        // form.
        EXPECT_EQ(req.flags, unsigned(kFileDlgHideReadOnly | kFileDlgOverwritePrompt));
        EXPECT_EQ(req.defaultExt, QStringLiteral("q70"));
        EXPECT_EQ(QDir::fromNativeSeparators(req.initialDir), DefaultDir() + QStringLiteral("/"));
        EXPECT_EQ(req.filter, QStringLiteral("Compressed Database File {*.q70}|*.q70|All files {*.*}|*.*||"));
        EXPECT_EQ(QDir::fromNativeSeparators(page->m_combo->currentText()), c.shown);

        w->NextButton()->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(w->CurrentPageId(), kPageLoadOption) << c.shown.toStdString();
        EXPECT_EQ(QDir::fromNativeSeparators(page->m_strPath), c.path);
        // Back returns to the file page so the next case starts from there.
        w->BackButton()->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(w->CurrentPageId(), kPageGetFile);
    }
    // A cancelled dialog changes nothing.
    const QString before = page->m_combo->currentText();
    // Whatever text was in the box before this click must still be there after it, and no message
    // box appears.
    page->m_btnBrowse->click();
    EXPECT_EQ(page->m_combo->currentText(), before);
    EXPECT_TRUE(env.prompter.boxes.empty());
}

}  // namespace
