/*
 * Holds the rule for what input the wizard sheet loses during a run and applies it without the
 * Cancel dialog. IsHeldBackInput names the held event types, and IsScrollOfProgressBox picks out
 * the one scrolling input let through. CDimButtons disables marked widgets and restores them and
 * the focus when it is destroyed. CInputHold owns a CDimButtons and, for its lifetime, filters
 * every application event to drop the sheet's held input and close requests.
 */
#include "app/InputHold.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include "app/PageControls.h"

// Mouse moves and hover are not listed, so pointer tracking and tooltips go on during a run.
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
    // Walks up from the target to the nearest scroll area in the same window, noting whether a
    // scroll bar was passed. A wheel event anywhere in a marked area passes, but a click only does
    // so on its scroll bar.
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (qobject_cast<QScrollBar*>(w)) onScrollBar = true;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            // The nearest scroll area decides: an unmarked inner area hides any marked outer one.
            if (!area->property(kScrollsDuringRun).toBool()) return false;
            return wheel || onScrollBar;
        }
        if (w->isWindow()) break;
    }
    return false;
}

CDimButtons::CDimButtons(QWidget* sheet) {
    if (!sheet) return;
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == sheet) m_focus = focus;
    // An outer one has dimmed them already; what is dimmed here is undone here.
    for (QWidget* box : sheet->findChildren<QWidget*>()) {
        // Widgets already disabled, for example by an outer CDimButtons, carry WA_ForceDisabled
        // and are skipped, so each holder re-enables only its own.
        if (!box->property(kDimsDuringHold).toBool() || box->testAttribute(Qt::WA_ForceDisabled)) continue;
        box->setEnabled(false);
        m_dimmed << box;
    }
}

CDimButtons::~CDimButtons() {
    // QPointer turns null for widgets deleted meanwhile, so those are skipped.
    for (const QPointer<QWidget>& box : m_dimmed)
        if (box) box->setEnabled(true);
    if (m_focus && m_focus->isEnabled() && m_focus->isVisible()) m_focus->setFocus();
}

// m_dim is built after m_sheet in declaration order, so the buttons are dimmed before the filter
// is installed.
CInputHold::CInputHold(QWidget* sheet) : m_sheet(sheet), m_dim(sheet) {
    if (m_sheet && qApp) qApp->installEventFilter(this);
}

CInputHold::~CInputHold() {
    if (qApp) qApp->removeEventFilter(this);
}

bool CInputHold::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    // Events for other windows, such as message boxes the run opens, pass untouched.
    if (!w || !m_sheet || w->window() != m_sheet) return false;
    if (event->type() == QEvent::Close) {
        // The sheet stays until the operation has ended.
        event->ignore();
        return true;
    }
    if (IsScrollOfProgressBox(w, event->type())) return false;
    return IsHeldBackInput(event->type());
}
