#include "app/InputHold.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include "app/PageControls.h"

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

bool IsScrollOfProgressBox(QWidget* target, QEvent::Type type) {
    const bool wheel = type == QEvent::Wheel;
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (!target || !(wheel || mouse)) return false;
    bool onScrollBar = false;
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (qobject_cast<QScrollBar*>(w)) onScrollBar = true;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            if (!area->property(kScrollsDuringRun).toBool()) return false;
            return wheel || onScrollBar;
        }
        if (w->isWindow()) break;
    }
    return false;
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
    if (IsScrollOfProgressBox(w, event->type())) return false;
    return IsHeldBackInput(event->type());
}
