// The window-system sides of the prompter, the file dialog, the wait cursor
// and the progress view.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "app/PaintPacer.h"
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
// the end. The box's parent (the page, or the part of it that changes during
// a run) paints at most every CPaintPacer::kIntervalMs; a line after a quiet
// spell is painted at once. A run that writes thousands of lines at full
// speed (a compression) uses the batched mode: lines are held and go into the
// box together when a paint is due, when a line asks to be shown or when the
// run next lets events through, so that a batch costs one layout instead of
// one per line. Whatever is held goes in at Clear and when the view ends; the
// log file has every line at once either way.
class CEditLogView : public ILogView {
public:
    enum class Mode { EachLine, Batched };
    // A batch goes in once it holds this many lines, whatever the time, so
    // that no insertion keeps the event loop waiting long.
    static constexpr int kMaxHeldLines = 500;

    // pacer paces the box's parent; without one the view paces it itself.
    explicit CEditLogView(QPlainTextEdit* edit, Mode mode = Mode::EachLine, CPaintPacer* pacer = nullptr);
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
    QString m_held;  // text not yet in the box, line ends already turned
    int m_heldLines = 0;
    std::unique_ptr<CPaintPacer> m_ownPacer;
    CPaintPacer* m_pacer;
    std::unique_ptr<QTimer> m_flushTimer;  // takes held lines when the run lets events through
};
