#include "app/QtServices.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "util/WaitCursor.h"

MsgResult QtPrompter::Show(const MessageBoxRequest& r) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(r.caption);
    box.setText(r.text);
    switch (r.icon) {
        case MsgIcon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgIcon::Stop:
            box.setIcon(QMessageBox::Critical);
            break;
        case MsgIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MsgIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MsgIcon::None:
            break;
    }
    if (r.buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(r.defaultNo ? QMessageBox::No : QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MsgResult::Ok;
}

namespace {
// The program's filter form ("TEXT|PATTERNS|...||") as the dialog's name
// filters; the dialog shows only each TEXT, as the pages give it.
QStringList NameFilters(const QString& filter) {
    QStringList out;
    for (const auto& [text, patterns] : SplitFileFilter(filter)) {
        QStringList qtPatterns = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // "*.*" means every file, with an extension or without.
        for (QString& p : qtPatterns)
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");
        out << QStringLiteral("%1 (%2)").arg(text, qtPatterns.join(QLatin1Char(' ')));
    }
    return out;
}

class CFileDialog : public QFileDialog {
public:
    explicit CFileDialog(const FileDialogRequest& r)
        : QFileDialog(QApplication::activeWindow(), r.title, r.initialDir) {
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::HideNameFilterDetails);
        setNameFilters(NameFilters(r.filter));
        setAcceptMode(r.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // Without the must-exist flag an open dialog takes a new name as well.
        setFileMode(r.open && (r.flags & kFileDlgFileMustExist) ? QFileDialog::ExistingFile
                                                                : QFileDialog::AnyFile);
        // Only the save kind asks before an existing file; an open dialog
        // never does (a page that writes asks on its own Next).
        setOption(QFileDialog::DontConfirmOverwrite, r.open || !(r.flags & kFileDlgOverwritePrompt));
    }
};
}  // namespace

std::optional<QString> QtFileDialog::Run(const FileDialogRequest& r) {
    CFileDialog dlg(r);
    if (!r.defaultExt.isEmpty()) dlg.setDefaultSuffix(r.defaultExt);
    if (!r.fileName.isEmpty()) dlg.selectFile(r.fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().first();
}

void InstallWaitCursorHooks() {
    SetWaitCursorHooks([] { QApplication::setOverrideCursor(Qt::WaitCursor); },
                       [] { QApplication::restoreOverrideCursor(); });
}

CEditLogView::CEditLogView(QPlainTextEdit* edit, Mode mode, CPaintPacer* pacer)
    : m_edit(edit), m_mode(mode), m_pacer(pacer) {
    if (!m_pacer) {
        m_ownPacer = std::make_unique<CPaintPacer>(edit ? edit->parentWidget() : nullptr);
        m_pacer = m_ownPacer.get();
    }
    if (m_mode != Mode::Batched) return;
    m_flushTimer = std::make_unique<QTimer>();
    m_flushTimer->setSingleShot(true);
    QObject::connect(m_flushTimer.get(), &QTimer::timeout, [this] { Flush(); });
}

CEditLogView::~CEditLogView() {
    Flush();
}

void CEditLogView::Clear() {
    m_held.clear();
    m_heldLines = 0;
    if (m_flushTimer) m_flushTimer->stop();
    if (m_edit) m_edit->clear();
}

void CEditLogView::AppendAtEnd(const QString& text) {
    if (!m_edit) return;
    const qsizetype from = m_held.size();
    m_held += text;
    // A CR LF may come in two appends; turn only what is whole.
    for (qsizetype i = std::max<qsizetype>(from - 1, 0); i + 1 < m_held.size(); ++i)
        if (m_held[i] == QLatin1Char('\r') && m_held[i + 1] == QLatin1Char('\n')) m_held.remove(i, 1);
    m_heldLines += int(text.count(QLatin1Char('\n')));
    if (m_mode == Mode::EachLine) {
        // Whole lines go in; the start of the next one waits for its end.
        const qsizetype cut = m_held.lastIndexOf(QLatin1Char('\n')) + 1;
        if (cut == m_held.size()) {
            Flush();
        } else if (cut > 0) {
            const QString rest = m_held.mid(cut);
            m_held.truncate(cut);
            Flush();
            m_held = rest;
        }
        return;
    }
    if (m_heldLines >= kMaxHeldLines)
        Flush();
    else if (!m_flushTimer->isActive())
        m_flushTimer->start(m_pacer->MsUntilDue());
}

void CEditLogView::Flush() {
    if (m_flushTimer) m_flushTimer->stop();
    if (m_held.isEmpty() || !m_edit) return;
    m_pacer->Changing();
    // Through a cursor of the document: the user's own cursor and selection
    // stay, and the box lays out only what it shows.
    QTextCursor end(m_edit->document());
    end.movePosition(QTextCursor::End);
    end.insertText(m_held);
    m_held.clear();
    m_heldLines = 0;
    QScrollBar* bar = m_edit->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CEditLogView::Repaint() {
    if (m_mode == Mode::EachLine || m_pacer->Due()) Flush();
    // Progress shows even while the caller keeps the thread busy; lines that
    // come faster than the eye can follow share one paint.
    m_pacer->PaintIfDue();
}
