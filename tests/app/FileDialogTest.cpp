// The program's file dialog through the file-dialog service: the open kind
// that the Browse buttons use takes a new name or an existing file at once
// (it never asks to replace one), and every kind's filter reads as the pages
// give it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <optional>

#include "WizardEnv.h"
#include "app/QtServices.h"

namespace {

struct Chosen {
    std::optional<QString> path;  // what the service returned
    bool stayedOpen = false;      // the dialog was still up after the press (then cancelled)
    QFileDialog::FileMode mode = QFileDialog::ExistingFiles;
    QStringList filtersShown;  // the texts of the file type box
};

// Types a name into the dialog once it is up and presses Open; a dialog
// still up after that is cancelled.
Chosen Choose(const FileDialogRequest& req, const QString& name) {
    Chosen out;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        out.mode = dlg->fileMode();
        if (auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int i = 0; i < types->count(); ++i) out.filtersShown << types->itemText(i);
        dlg->selectFile(name);
        static_cast<QDialog*>(dlg)->accept();
        out.stayedOpen = dlg->isVisible();
        if (out.stayedOpen) dlg->reject();
    });
    QTimer guard;  // a dialog that never came up as expected fails instead of hanging
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* dlg = QApplication::activeModalWidget()) dlg->close();
    });
    guard.start(10000);
    QtFileDialog service;
    out.path = service.Run(req);
    return out;
}

FileDialogRequest BrowseRequest(const QString& dir, FileKind kind, unsigned flags) {
    FileDialogRequest req;  // as the pages' Browse asks
    req.open = true;
    req.flags = flags;
    req.initialDir = dir;
    req.filter = FileKindFilter(kind);
    req.defaultExt = FileKindExtension(kind).mid(1);
    return req;
}

TEST(FileDialog, OpenKindTakesANewNameOrAnExistingFileWithoutAsking) {
    WizardEnv env;
    const QString dir = env.InstallPath(QStringLiteral("/Vq"));
    const QString existing = dir + QStringLiteral("/plant.q70");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The compressed-file pages ask with the overwrite flag; an open dialog ignores it.
    const FileDialogRequest req =
        BrowseRequest(dir, FileKind::CompressedDatabase, kFileDlgHideReadOnly | kFileDlgOverwritePrompt);

    // A new name, without its extension: taken as it is.
    Chosen c = Choose(req, dir + QStringLiteral("/newsite"));
    EXPECT_EQ(c.path, dir + QStringLiteral("/newsite.q70"));
    EXPECT_EQ(c.mode, QFileDialog::AnyFile);

    // An existing file: taken at once, no question.
    c = Choose(req, existing);
    EXPECT_FALSE(c.stayedOpen);
    EXPECT_EQ(c.path, existing);
    EXPECT_TRUE(env.prompter.boxes.empty());

    // With the must-exist flag only an existing file can be chosen.
    c = Choose(BrowseRequest(dir, FileKind::CompressedDatabase, kFileDlgHideReadOnly | kFileDlgFileMustExist),
               existing);
    EXPECT_EQ(c.path, existing);
    EXPECT_EQ(c.mode, QFileDialog::ExistingFile);
    EXPECT_TRUE(env.prompter.boxes.empty());
}

// What each kind's dialog shows in its file type box, and the file it then
// takes; "All files" takes a file without an extension too.
TEST(FileDialog, EveryKindShowsItsFilterAsWritten) {
    WizardEnv env;
    const QString dir = env.InstallPath(QStringLiteral("/Vq"));
    struct Case {
        FileKind kind;
        const char* shown;
        const char* ext;
    };
    const Case cases[] = {
        {FileKind::CompressedDatabase, "Compressed Database File {*.q70}", ".q70"},
        {FileKind::ExternalInterface, "External Interface File {*.xif}", ".xif"},
        {FileKind::EventList, "Event List File {*.etl}", ".etl"},
        {FileKind::ApplicationImage, "Application Image File {*.apb}", ".apb"},
        {FileKind::ProgramSource, "Interpreted Program Source File {*.qpl}", ".qpl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(FileKindExtension(c.kind), QLatin1String(c.ext));
        const QString file = dir + QStringLiteral("/sample") + QLatin1String(c.ext);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const Chosen chosen =
            Choose(BrowseRequest(dir, c.kind, kFileDlgHideReadOnly | kFileDlgFileMustExist), file);
        EXPECT_EQ(chosen.filtersShown,
                  (QStringList{QLatin1String(c.shown), QStringLiteral("All files {*.*}")}));
        EXPECT_EQ(chosen.path, file);
    }
}

// The program's filter form, read back as its pairs; a list cut short keeps
// only whole pairs.
TEST(FileDialog, FilterPairsAreReadUpToTheEnd) {
    using Pairs = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(SplitFileFilter(FileKindFilter(FileKind::ApplicationImage)),
              (Pairs{{QStringLiteral("Application Image File {*.apb}"), QStringLiteral("*.apb")},
                     {QStringLiteral("All files {*.*}"), QStringLiteral("*.*")}}));
    EXPECT_EQ(SplitFileFilter(QStringLiteral("Text {*.txt}|*.txt|Other")),
              (Pairs{{QStringLiteral("Text {*.txt}"), QStringLiteral("*.txt")}}));
    EXPECT_TRUE(SplitFileFilter(QString()).empty());
}

}  // namespace
