// The window-system sides of the prompter, the file dialog, the wait cursor
// and the progress view.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "log/Log.h"
#include "util/FileDialog.h"
#include "util/Prompter.h"

class QPlainTextEdit;
class QWidget;

class QtPrompter : public IPrompter {
public:
    MsgResult Show(const MessageBoxRequest& request) override;
};

class QtFileDialog : public IFileDialog {
public:
    std::optional<QString> Run(const FileDialogRequest& request) override;
};

// Sets the hooks of CWaitCursor to the application's override cursor.
void InstallWaitCursorHooks();

// The progress box of a page as a log view; CR LF becomes a line break.
//
// Each line goes into the box whole, in one insertion, and the box follows
// the end. A run that writes thousands of lines at full speed (a compression)
// uses the batched mode: the box takes what has come at most every
// kPaintIntervalMs, when a line asks to be shown or when the run next lets
// events through, so that a batch costs one layout and one paint instead of
// one per line. Whatever is held goes in at Clear and when the view ends; the
// log file has every line at once either way.
class CEditLogView : public ILogView {
public:
    enum class Mode { EachLine, Batched };
    static constexpr qint64 kPaintIntervalMs = 40;

    explicit CEditLogView(QPlainTextEdit* edit, Mode mode = Mode::EachLine);
    ~CEditLogView() override;
    CEditLogView(const CEditLogView&) = delete;
    CEditLogView& operator=(const CEditLogView&) = delete;

    void Clear() override;
    void AppendAtEnd(const QString& text) override;
    void Repaint() override;
    // Puts what is held into the box now.
    void Flush();
    bool HoldsText() const { return !m_held.isEmpty(); }

private:
    QPointer<QPlainTextEdit> m_edit;
    Mode m_mode;
    QString m_held;              // text not yet in the box, line ends already turned
    QElapsedTimer m_sincePaint;  // a line is painted at once unless one was painted moments ago
    std::unique_ptr<QTimer> m_flushTimer;  // takes held lines when the run lets events through
};
