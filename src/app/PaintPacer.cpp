#include "app/PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>

CPaintPacer::CPaintPacer(QWidget* widget) : m_widget(widget) {
    m_resume.setSingleShot(true);
    m_resume.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_resume, &QTimer::timeout, this, [this] { Release(); });
}

CPaintPacer::~CPaintPacer() {
    m_resume.stop();
    if (m_window) m_window->removeEventFilter(this);
    if (m_holding && m_window)
        QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

// The widget may have been put into its window after the pacer was made.
void CPaintPacer::Watch() {
    QWidget* window = m_widget ? m_widget->window() : nullptr;
    if (window == m_window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) m_window->installEventFilter(this);
}

bool CPaintPacer::Due() const {
    return !m_sincePaint.isValid() || m_sincePaint.elapsed() >= kIntervalMs;
}

int CPaintPacer::MsUntilDue() const {
    return Due() ? 0 : int(kIntervalMs - m_sincePaint.elapsed());
}

void CPaintPacer::Changing() {
    Watch();
    m_sinceChange.start();
    if (Due()) m_letThrough = true;
}

bool CPaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::UpdateRequest || watched != m_window) return false;
    const bool paced = m_sinceChange.isValid() && m_sinceChange.elapsed() < kPacedForMs;
    if (!paced || Due()) {
        m_holding = false;
        m_resume.stop();
        m_sincePaint.start();
        return false;
    }
    // Painted as a whole once the interval is over, with all that changed meanwhile.
    m_holding = true;
    if (!m_resume.isActive()) m_resume.start(MsUntilDue());
    return true;
}

void CPaintPacer::Release() {
    if (!m_holding || !m_window) return;
    // Comes back through the filter, which lets it pass now (or holds it a
    // little longer, should the timer have been early).
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

bool CPaintPacer::PaintIfDue() {
    Watch();
    if (!m_widget || !m_window || !(Due() || m_letThrough)) return false;
    m_letThrough = false;
    m_sinceChange = QElapsedTimer();  // this paint is not paced
    m_widget->repaint();              // with everything else waiting in the window
    m_sinceChange.start();
    return true;
}
