// Lets a window whose contents change many times a second (a page's progress
// box and table during a run) paint at most every few tens of milliseconds.
// While the widget's contents keep changing, a paint of its window that comes
// moments after the last one waits until the interval is over, and then
// paints everything that changed meanwhile in one go. A change after a quiet
// spell paints as usual. Each paint is a whole one: nothing is held back
// inside the window, so every part of it stays drawn.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class CPaintPacer : public QObject {
public:
    static constexpr int kIntervalMs = 40;
    // How long after the last change the window's paints are paced.
    static constexpr int kPacedForMs = 500;

    explicit CPaintPacer(QWidget* widget);
    ~CPaintPacer() override;  // a paint it held is let through
    CPaintPacer(const CPaintPacer&) = delete;
    CPaintPacer& operator=(const CPaintPacer&) = delete;

    // Call before changing what the widget shows.
    void Changing();
    // True when the last paint is at least the interval ago.
    bool Due() const;
    int MsUntilDue() const;
    // Paints now, synchronously (the widget and whatever else of its window
    // waits for a paint), if the interval is over or a
    // change was let through since the last paint; returns whether it did.
    // The first change after a quiet spell is thus on screen at once even
    // when the caller keeps the thread busy.
    bool PaintIfDue();
    // A paint of the window waits for the interval to end.
    bool Holding() const { return m_holding; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch();
    void Release();

    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_window;  // the widget's window, whose paints are paced
    QElapsedTimer m_sincePaint;
    QElapsedTimer m_sinceChange;
    QTimer m_resume;
    bool m_holding = false;
    bool m_letThrough = false;  // a change went through without a paint of ours
};
