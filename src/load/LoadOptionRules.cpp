/*
 * Holds the rules behind the load options page and the event list editing, apart from any widget.
 * They check the typed event list, interface and xif names, resolve them against their folders,
 * keep history lists and the last choices in the registry and profile, and report which field
 * should take focus. LoadOptionNext runs the steps in a fixed order: event list, then interface
 * and load side, then xif and template, and it stops at the first step that fails. Programs are
 * started through one starter, which SetProgramStarter can replace.
 */
#include "load/LoadOptionRules.h"

#include <etl/etl.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <cstring>

#include "load/AppImageRules.h"
#include "load/FileChecks.h"
#include "load/VersionFolders.h"
#include "log/Log.h"
#include "util/HistoryList.h"
#include "util/MappedFile.h"
#include "util/Paths.h"
#include "util/Prompter.h"
#include "util/Registry.h"
#include "util/WaitCursor.h"

namespace {

// Relative to the install folder; EventListRelativeDir converts its separators to the platform's.
const QString kEventListFolder = QStringLiteral("/Vq/EventList/");

std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Loads, adds to and saves one registry section of history entries.
void Remember(const QString& section, const QString& text) {
    CHistoryList history;
    history.LoadFromRegistry(section);
    history.Add(text);
    history.SaveToRegistry(section);
}

// Completes an event list name in the event list folder with ".etl".
bool CompleteEventList(QString& path) {
    QString dir = EventListRelativeDir();
    return ResolveFileName(path, dir, kEventListExt, true);
}

// A new event list: the default table in a file created as a mapped view,
// whose failures show the file utilities' messages.
bool WriteDefaultEventList(const QString& path) {
    const std::vector<std::uint8_t> bytes = etl::Encode(etl::DefaultTable());
    CMappedFile file;
    // A null view means the file could not be created, and the write is abandoned. The size is
    // narrowed to 32 bits for Create.
    std::uint8_t* view = file.Create(path, std::uint32_t(bytes.size()));
    if (!view) return false;
    // The whole encoded table is copied into the view before Close.
    std::memcpy(view, bytes.data(), bytes.size());
    file.Close();
    return true;
}

// The default starter: the program by its name from the search path or
// from the wizard's own folder; a program named for Windows is also found
// under its bare name.
bool DefaultStart(const QString& commandLine) {
    // splitCommand keeps a quoted argument whole. For example, EventListEditor.exe "C:\a b\x.etl"
    // splits into the program name and the single argument C:\a b\x.etl.
    QStringList args = QProcess::splitCommand(commandLine);
    if (args.isEmpty()) return false;
    const QString program = args.takeFirst();
    QStringList candidates{program};
    // chopped(4) removes ".exe", so "EventListEditor.exe" also tries "EventListEditor".
    if (program.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) candidates << program.chopped(4);
    const QStringList dirs{QCoreApplication::applicationDirPath()};
    for (const QString& name : candidates) {
        // The search path is tried first, then the application's own folder.
        QString found = QStandardPaths::findExecutable(name);
        if (found.isEmpty()) found = QStandardPaths::findExecutable(name, dirs);
        // A name that is found but fails to start moves on to the next candidate. False is
        // returned only when no candidate both resolves and starts.
        if (!found.isEmpty() && QProcess::startDetached(found, args)) return true;
    }
    return false;
}

// A function-local static that stays empty until SetProgramStarter assigns it. While it is empty,
// StartProgram uses DefaultStart.
ProgramStarter& Starter() {
    static ProgramStarter starter;
    return starter;
}

}  // namespace

QString EventListRelativeDir() {
    return QDir::toNativeSeparators(kEventListFolder);
}

QString EventListDir() {
    QString dir;
    // Empty when the install folder cannot be prefixed.
    if (!PrefixInstallDir(dir, EventListRelativeDir())) return QString();
    return dir;
}

QString NewestXifFolder() {
    const QString dir = ImportDir();
    // Empty when there is no import folder, without asking versionfolders.
    return dir.isEmpty() ? QString() : versionfolders::Newest(dir);
}

// Returns -1 only for an empty list. An empty or unmatched stored name gives 0, the first entry.
// The comparison ignores case, so names {"LON1", "lon2"} with stored "LON2" give 1.
int InterfaceIndex(const QStringList& names, const QString& stored) {
    if (names.isEmpty()) return -1;
    if (stored.isEmpty()) return 0;
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(stored, Qt::CaseInsensitive) == 0) return i;
    return 0;
}

QString StoredInterface() {
    return OpenProfile()->value(QString::fromLatin1(kNiSelectionValue)).toString();
}

QStringList StartXifList() {
    const QString importDir = ImportDir();
    const QString newest = NewestXifFolder();
    auto profile = OpenProfile();
    const QString last = profile->value(QString::fromLatin1(kLastXifDirValue)).toString();

    CHistoryList history;
    history.LoadFromRegistry(kXifHistSection);
    QStringList items;
    history.FillCombo(items);
    // With no history, the list is refilled from the import folder's xif files. With history, it
    // is refilled only when the newest version folder is newer than the last one recorded, and the
    // user is told.
    if (items.isEmpty()) {
        items = versionfolders::RefillItems(importDir, QStringLiteral("*") + kXifExt);
    } else if (versionfolders::IsNewer(newest, last)) {
        MessageBox(
            QStringLiteral("There has been a version update of the external interface file. The newest "
                           "version has been selected for you on the next page."),
            QStringLiteral("Version Update"), MsgIcon::Information);
        items = versionfolders::RefillItems(importDir, QStringLiteral("*") + kXifExt);
    }
    history.ReadFromCombo(items);
    history.SaveToRegistry(kXifHistSection);
    // Recording the newest folder on every call means the update notice appears once for each new
    // folder.
    profile->setValue(QString::fromLatin1(kLastXifDirValue), newest);
    return items;
}

QStringList EventListHistory() {
    CHistoryList history;
    history.LoadFromRegistry(kEventListHistSection);
    QStringList items;
    history.FillCombo(items);
    return items;
}

// The result tells the caller why it must stop: Empty when nothing is typed; CannotOpen when the
// name cannot be completed or the file check reports a problem other than the two record rules;
// Declined or CreateFailed for a missing file; Created for a new file; Invalid for a bad one.
EventListState CheckEventListForNext(const QString& text, QString& path) {
    if (text.isEmpty()) {
        ErrorBox(QStringLiteral("You must enter a file name of the Event List file."));
        return EventListState::Empty;
    }
    path = text;
    if (!CompleteEventList(path)) return EventListState::CannotOpen;
    if (!FileExists(path)) {
        const MsgResult answer = MessageBox(
            QStringLiteral("The event list file you specified does not exist. Would you like to create it?"),
            QString::fromLatin1(kErrorCaption), MsgIcon::Stop, MsgButtons::YesNo);
        if (answer != MsgResult::Yes) return EventListState::Declined;
        // The user presses Next again to go on with it.
        return WriteDefaultEventList(path) ? EventListState::Created : EventListState::CreateFailed;
    }
    // etl::CheckFile settles the record rules. LoadFileProblem then adds the VQ memory limit and
    // words the refusal with the file's name.
    switch (etl::CheckFile(Native(path))) {
        case etl::Problem::Ok:
            // Whole records and enough of them; the rest of what a VQ checks
            // (its memory) is said with the file and the fault.
            if (const QString refusal = LoadFileProblem(LoadFile::EventList, path); !refusal.isEmpty()) {
                ErrorBox(refusal);
                return EventListState::Invalid;
            }
            return EventListState::Ok;
        case etl::Problem::NotWholeRecords:
        case etl::Problem::TooFewRecords:
            ErrorBox(QStringLiteral(
                "The file you specified is not a valid event list file. Please re-enter the file name."));
            return EventListState::Invalid;
        default:
            return EventListState::CannotOpen;
    }
}

LoadOptionNextResult LoadOptionNext(const LoadOptionNextRequest& request, const LoadOptionOps& ops) {
    LoadOptionNextResult r;
    QString eventList;
    const EventListState state = CheckEventListForNext(request.eventListText, eventList);
    if (state != EventListState::Ok) {
        // Empty and Created leave the focus unset; every other stop focuses the event list field.
        if (state != EventListState::Empty && state != EventListState::Created)
            r.focus = LoadOptionFocus::EventList;
        return r;
    }
    Remember(kEventListHistSection, request.eventListText);
    r.eventListPath = eventList;
    LogWrite(QStringLiteral("Event file chosen: ") + request.eventListText);
    LogWrite(QString());

    // The interface is stored in the profile before the load side is opened, so it is kept even if
    // opening fails.
    OpenProfile()->setValue(QString::fromLatin1(kNiSelectionValue), request.interfaceText);
    // A missing open callback or a nonzero return stops here with loadSideOpen still false and no
    // message from this function.
    if (!ops.openLoadSide || ops.openLoadSide(request.interfaceText) != 0) return r;
    r.loadSideOpen = true;
    LogWrite(QStringLiteral("NI chosen: ") + request.interfaceText);
    LogWrite(QString());

    if (request.xifText.isEmpty()) {
        ErrorBox(QStringLiteral("You must enter the file name of the xif file."));
        return r;
    }
    QString xif = request.xifText;
    QString dir = NewestXifFolder();
    // The xif name is resolved against the newest version folder, not the folder stored in the
    // history.
    if (!ResolveFileName(xif, dir, kXifExt, true) || !FileExists(xif)) {
        ErrorBox(QStringLiteral("The xif file you specified does not exist. Please re-enter the file name."));
        r.focus = LoadOptionFocus::Xif;
        return r;
    }
    // A missing or failing addTemplate stops without a message or focus. History, xifPath and
    // proceed are set only after it succeeds.
    if (!ops.addTemplate || ops.addTemplate(xif) != 0) return r;
    Remember(kXifHistSection, request.xifText);
    r.xifPath = xif;
    LogWrite(QStringLiteral("Xif file chosen: ") + request.xifText);
    LogWrite(QString());
    r.proceed = true;
    return r;
}

EditEventListResult EditEventList(const QString& text) {
    EditEventListResult r;
    if (text.isEmpty()) {
        ErrorBox(QStringLiteral("You must enter the event list file name."));
        r.focusEventList = true;
        return r;
    }
    QString path = text;
    if (!CompleteEventList(path)) {
        r.focusEventList = true;
        return r;
    }
    if (!FileExists(path)) {
        const MsgResult answer =
            MessageBox(QStringLiteral("The file: ") + path +
                           QStringLiteral(" does not exist. Would you like to create it?"),
                       QString::fromLatin1(kWizardCaption), MsgIcon::Question, MsgButtons::YesNo);
        // Declining or failing to create the file keeps the focus on the field and launches
        // nothing.
        if (answer != MsgResult::Yes || !WriteDefaultEventList(path)) {
            r.focusEventList = true;
            return r;
        }
    }
    // The history is saved and returned before the editor is started, so it is updated even when
    // the launch fails.
    Remember(kEventListHistSection, text);
    r.historyChanged = true;
    r.history = EventListHistory();
    r.path = path;
    {
        // The wait cursor lasts only as long as the launch call.
        CWaitCursor wait;
        r.started = StartProgram(EventListEditorCommand(path));
    }
    if (!r.started)
        ErrorBox(QStringLiteral("FAILED to open the event list %1 on Event List Editor.").arg(path));
    return r;
}

// The path is quoted so that splitCommand keeps a path with spaces as one argument.
QString EventListEditorCommand(const QString& path) {
    return QStringLiteral("EventListEditor.exe \"%1\"").arg(path);
}

void SetProgramStarter(ProgramStarter starter) {
    Starter() = std::move(starter);
}

// A starter set by SetProgramStarter takes the place of DefaultStart entirely.
bool StartProgram(const QString& commandLine) {
    return Starter() ? Starter()(commandLine) : DefaultStart(commandLine);
}
