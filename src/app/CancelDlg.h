// The small modeless dialog shown in front of the wizard while a compression
// or a load runs: an animated picture, a status line and a Cancel button.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <array>
#include <memory>

#include "app/SysColorDialog.h"

class QLabel;
class QPushButton;
class QTimer;
class CMainWizard;

class CDimButtons;

class CCancelDlg : public CSysColorDialog {
    Q_OBJECT
public:
    explicit CCancelDlg(CMainWizard* owner);
    ~CCancelDlg() override;

    // Clears m_bCancelled and shows the window; input to the sheet is held
    // back until the window goes away.
    void ShowModeless();
    void DestroyWindow();
    bool HasWindow() const { return m_hasWindow; }
    // A run sets a status per object it handles; the line shows the latest
    // at once, or within kStatusIntervalMs when one was shown moments ago.
    void SetStatusText(const QString& text);
    QString StatusText() const;  // the latest, shown or about to be
    static constexpr int kStatusIntervalMs = 40;
    void OnCancel();
    QPushButton* CancelButton() const { return m_cancel; }
    int ShownFrame() const { return m_shownFrame; }

    bool m_bCancelled = false;
    CMainWizard* m_pOwner;

    // Shared by every showing, so the animation resumes where it stopped.
    static int s_frameCounter;

    // Where a dialog of frame size `dialog` opens so that it covers no more
    // of the wizard (frame `wizard`) than its side picture (`picture`, in
    // screen coordinates): over the picture when it fits there, else below,
    // above, right or left of the wizard, whichever fits on `screen` first;
    // when none does, at the wizard's left edge over the picture.
    static QPoint PlaceBeside(const QRect& wizard, const QRect& picture, const QSize& dialog,
                              const QRect& screen);

protected:
    void reject() override { OnCancel(); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void ShowFrame(int n);
    void OnTimer();
    void ShowStatusNow();

    std::array<QPixmap, 6> m_bmpFrames;
    QLabel* m_text;     // 1022
    QLabel* m_picture;  // 1021
    QPushButton* m_cancel;
    QTimer* m_timer;
    QTimer* m_statusTimer;
    QString m_status;
    QElapsedTimer m_sinceStatus;
    // The sheet's buttons look disabled while the window is up.
    std::unique_ptr<CDimButtons> m_dim;
    bool m_hasWindow = false;
    int m_shownFrame = 0;
};

// Handler of the object server's progress event, also run at every status
// line: runs pending events so the Cancel dialog answers, and keeps the
// hourglass everywhere but over Cancel. It is cheap when nothing is pending:
// the views and the status line paint at most every few tens of
// milliseconds, and the pointer is looked at no more often than that.
void BusyPump(CCancelDlg* dlg);
