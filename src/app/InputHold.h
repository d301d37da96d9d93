// Holds back user input to the wizard sheet while an operation runs without
// the Cancel dialog in front: the load page's wait before its run, a wink
// and its wait, a discovery. Their waits and the busy pump dispatch events,
// and a click let through there would start a second run inside the first
// or leave the page under it. The rule is the Cancel dialog's.
#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// The user input that the sheet does not get while an operation runs.
bool IsHeldBackInput(QEvent::Type type);

// True for the wheel over a progress box and for a press, drag or release on
// its scroll bar: the one input a run lets through, so that its lines can be
// read back while it goes on.
bool IsScrollOfProgressBox(QWidget* target, QEvent::Type type);

// While it lives, the sheet's boxes of buttons (kDimsDuringHold) look
// disabled; then they and the focus are as they were. Nests.
class CDimButtons {
public:
    explicit CDimButtons(QWidget* sheet);
    ~CDimButtons();
    CDimButtons(const CDimButtons&) = delete;
    CDimButtons& operator=(const CDimButtons&) = delete;

private:
    QList<QPointer<QWidget>> m_dimmed;
    QPointer<QWidget> m_focus;
};

// Armed for its lifetime; guards nest. The sheet's buttons look disabled meanwhile.
class CInputHold : public QObject {
public:
    explicit CInputHold(QWidget* sheet);
    ~CInputHold() override;
    CInputHold(const CInputHold&) = delete;
    CInputHold& operator=(const CInputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_sheet;
    CDimButtons m_dim;
};
