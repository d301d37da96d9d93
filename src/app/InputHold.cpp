#include "app/InputHold.h"

#include <QApplication>
#include <QWidget>

bool IsHeldBackInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
            return true;
        default:
            return false;
    }
}

CInputHold::CInputHold(QWidget* sheet) : m_sheet(sheet) {
    if (m_sheet && qApp) qApp->installEventFilter(this);
}

CInputHold::~CInputHold() {
    if (qApp) qApp->removeEventFilter(this);
}

bool CInputHold::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !m_sheet || w->window() != m_sheet) return false;
    if (event->type() == QEvent::Close) {
        // The sheet stays until the operation has ended.
        event->ignore();
        return true;
    }
    return IsHeldBackInput(event->type());
}
