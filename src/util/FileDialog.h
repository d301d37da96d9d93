// File-open and file-save dialogs go through one service: QFileDialog in the
// program, a scripted dialog in tests.
#pragma once

#include <QString>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

// Options of a file dialog, as the pages name them.
enum FileDialogFlag : unsigned {
    kFileDlgHideReadOnly = 1u << 0,     // no "open as read-only" choice
    kFileDlgOverwritePrompt = 1u << 1,  // a save dialog takes an existing file only after a Yes;
                                        // an open dialog never asks
    kFileDlgFileMustExist = 1u << 2,    // only an existing file can be chosen
};

struct FileDialogRequest {
    bool open = true;    // false: a save dialog
    unsigned flags = 0;  // FileDialogFlag bits
    QString title;
    QString initialDir;
    QString fileName;    // proposed name
    QString filter;      // as FileKindFilter gives it
    QString defaultExt;  // without the dot
};

class IFileDialog {
public:
    virtual ~IFileDialog() = default;
    // The chosen full path, or nothing when the user cancelled.
    virtual std::optional<QString> Run(const FileDialogRequest& request) = 0;
};

IFileDialog& FileDialog();
void SetFileDialog(IFileDialog* dialog);  // not owned; null restores the default

// The kinds of file the pages browse for.
enum class FileKind { CompressedDatabase, ExternalInterface, EventList, ApplicationImage, ProgramSource };

// A kind's extension with its dot (".q70"), and its dialog filter in the
// program's own form: pairs of a shown text and its patterns, each ended by
// '|', the list ended by a second '|' ("Compressed Database File
// {*.q70}|*.q70|All files {*.*}|*.*||").
QString FileKindExtension(FileKind kind);
QString FileKindFilter(FileKind kind);

// A filter of that form as the pairs it lists: shown text, patterns.
std::vector<std::pair<QString, QString>> SplitFileFilter(const QString& filter);

// The pages' Browse: an open dialog for one kind of file starting in
// initialDir. The chosen path comes back in native form, shortened against
// shortenDir as the combo boxes show it (a file there by its base name, one
// with the kind's extension elsewhere without it); nothing when the user
// cancelled.
std::optional<QString> BrowseForFile(unsigned flags, FileKind kind, const QString& initialDir,
                                     const QString& shortenDir);

// Records every request and answers from a queue (cancel when it is empty).
class ScriptedFileDialog : public IFileDialog {
public:
    std::optional<QString> Run(const FileDialogRequest& request) override;
    void Answer(std::optional<QString> path) { m_answers.push_back(std::move(path)); }
    std::vector<FileDialogRequest> requests;

private:
    std::deque<std::optional<QString>> m_answers;
};
