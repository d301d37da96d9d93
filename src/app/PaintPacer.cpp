#include "app/PaintPacer.h"

CPaintPacer::CPaintPacer(QWidget* widget) : m_widget(widget) {
    m_resume.setSingleShot(true);
    QObject::connect(&m_resume, &QTimer::timeout, [this] { Resume(); });
}

CPaintPacer::~CPaintPacer() {
    m_resume.stop();
    if (m_holding && m_widget) m_widget->setUpdatesEnabled(true);
}

bool CPaintPacer::Due() const {
    return !m_sincePaint.isValid() || m_sincePaint.elapsed() >= kIntervalMs;
}

int CPaintPacer::MsUntilDue() const {
    return Due() ? 0 : int(kIntervalMs - m_sincePaint.elapsed());
}

void CPaintPacer::Changing() {
    if (!m_widget || m_holding) return;
    if (Due()) {
        // Painted at the next pass of the event loop, or by PaintIfDue.
        m_sincePaint.start();
        m_letThrough = true;
        return;
    }
    m_holding = true;
    m_widget->setUpdatesEnabled(false);
    m_resume.start(MsUntilDue());
}

void CPaintPacer::Resume() {
    m_resume.stop();
    m_sincePaint.start();
    if (!m_holding) return;
    m_holding = false;
    // Turning updates on marks the whole widget for the next paint.
    if (m_widget) m_widget->setUpdatesEnabled(true);
}

bool CPaintPacer::PaintIfDue() {
    if (!m_widget || !(Due() || m_letThrough)) return false;
    m_letThrough = false;
    Resume();
    m_widget->repaint();
    return true;
}
