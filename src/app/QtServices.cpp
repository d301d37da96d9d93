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

namespace {
constexpr qint64 kRepaintIntervalMs = 40;
}

void CEditLogView::Clear() {
    if (m_edit) m_edit->clear();
}

void CEditLogView::AppendAtEnd(const QString& text) {
    if (!m_edit) return;
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor c = m_edit->textCursor();
    c.movePosition(QTextCursor::End);
    m_edit->setTextCursor(c);
    m_edit->ensureCursorVisible();
    m_edit->insertPlainText(t);
    m_edit->ensureCursorVisible();
}

void CEditLogView::Repaint() {
    if (!m_edit || !m_edit->parentWidget()) return;
    // Lines that come faster than the eye can follow share one paint; the
    // rest are painted by the event loop, which the run pumps at every line.
    if (m_sincePaint.isValid() && m_sincePaint.elapsed() < kRepaintIntervalMs) return;
    m_edit->parentWidget()->repaint();
    m_sincePaint.start();
}
