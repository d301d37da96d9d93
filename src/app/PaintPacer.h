// Lets a widget whose contents change many times a second (a page's progress
// box and table during a run) paint at most every few tens of milliseconds.
// A change that comes moments after a paint holds the widget's updates off;
// when the interval is over, everything it holds is painted in one go, at the
// next pass of the event loop. A change after a quiet spell paints as usual.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class CPaintPacer {
public:
    static constexpr int kIntervalMs = 40;

    explicit CPaintPacer(QWidget* widget);
    ~CPaintPacer();  // updates on again
    CPaintPacer(const CPaintPacer&) = delete;
    CPaintPacer& operator=(const CPaintPacer&) = delete;

    // Call before changing what the widget shows.
    void Changing();
    // True when the last paint is at least the interval ago.
    bool Due() const;
    int MsUntilDue() const;
    // Paints the widget now, synchronously, if the interval is over or a
    // change was let through since the last paint of this kind; returns
    // whether it did. The first change after a quiet spell is thus on screen
    // at once even when the caller keeps the thread busy.
    bool PaintIfDue();
    bool Holding() const { return m_holding; }

private:
    void Resume();

    QPointer<QWidget> m_widget;
    QElapsedTimer m_sincePaint;
    QTimer m_resume;
    bool m_holding = false;
    bool m_letThrough = false;  // a change went through without a paint of ours
};
