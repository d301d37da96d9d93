/*
 * Routes every file dialog through one replaceable IFileDialog, and maps each FileKind to its
 * extension and filter text through one table. The default is a scripted dialog with no answers,
 * so each request is cancelled. BrowseForFile builds an open request from the table, runs it
 * through the current dialog and shortens the answer against a folder. SplitFileFilter turns the
 * filter text into pairs of shown text and patterns.
 */
#include "util/FileDialog.h"

#include <QDir>

#include "util/Paths.h"

namespace {
IFileDialog* g_dialog = nullptr;
}

IFileDialog& FileDialog() {
    static ScriptedFileDialog cancelling;  // headless default: every dialog is cancelled
    return g_dialog ? *g_dialog : cancelling;
}

void SetFileDialog(IFileDialog* dialog) {
    g_dialog = dialog;
}

std::optional<QString> ScriptedFileDialog::Run(const FileDialogRequest& request) {
    requests.push_back(request);
    if (m_answers.empty()) return std::nullopt;
    // A queued empty answer is used up like a path but reports a cancel.
    const bool chosen = m_answers.front().has_value();
    const QString path = chosen ? *m_answers.front() : QString();
    m_answers.pop_front();
    if (!chosen) return std::nullopt;
    return path;
}

namespace {

struct KindInfo {
    FileKind kind;
    const char* extension;
    const char* filter;
};

// Every filter a page shows, in one place.
constexpr KindInfo kKinds[] = {
    {FileKind::CompressedDatabase, ".q70", "Compressed Database File {*.q70}|*.q70|All files {*.*}|*.*||"},
    {FileKind::ExternalInterface, ".xif", "External Interface File {*.xif}|*.xif|All files {*.*}|*.*||"},
    {FileKind::EventList, ".etl", "Event List File {*.etl}|*.etl|All files {*.*}|*.*||"},
    {FileKind::ApplicationImage, ".apb", "Application Image File {*.apb}|*.apb|All files {*.*}|*.*||"},
    {FileKind::ProgramSource, ".qpl", "Interpreted Program Source File {*.qpl}|*.qpl|All files {*.*}|*.*||"},
};

const KindInfo& Info(FileKind kind) {
    for (const KindInfo& k : kKinds)
        if (k.kind == kind) return k;
    // A kind missing from the table falls back to the first entry.
    return kKinds[0];
}

}  // namespace

QString FileKindExtension(FileKind kind) {
    return QString::fromLatin1(Info(kind).extension);
}

QString FileKindFilter(FileKind kind) {
    return QString::fromLatin1(Info(kind).filter);
}

std::vector<std::pair<QString, QString>> SplitFileFilter(const QString& filter) {
    std::vector<std::pair<QString, QString>> pairs;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // An empty text ends the list; a text without its patterns is dropped.
    for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
        // Trace: "A|*.a|B|*.b||" splits into A, *.a, B, *.b and two empty parts, giving two pairs
        // before the empty fifth part stops the loop.
        if (parts[i + 1].isEmpty()) break;
        pairs.emplace_back(parts[i], parts[i + 1]);
    }
    return pairs;
}

std::optional<QString> BrowseForFile(unsigned flags, FileKind kind, const QString& initialDir,
                                     const QString& shortenDir) {
    const QString ext = FileKindExtension(kind);
    FileDialogRequest req;
    req.open = true;
    req.flags = flags;
    // The dialog wants the extension without its dot, so ".q70" gives "q70".
    req.defaultExt = ext.mid(1);
    req.filter = FileKindFilter(kind);
    req.initialDir = initialDir;
    const auto chosen = FileDialog().Run(req);
    if (!chosen) return std::nullopt;
    QString name = QDir::toNativeSeparators(*chosen);
    QString dir = shortenDir;
    // With no shortenDir the native full path is returned unchanged.
    if (!dir.isEmpty()) ResolveFileName(name, dir, ext, false);
    return name;
}
