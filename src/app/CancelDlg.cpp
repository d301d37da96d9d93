#include "app/CancelDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/InputHold.h"
#include "app/MainWizard.h"
#include "app/SysColorImage.h"
#include "context/SetupContext.h"
#include "log/Log.h"
#include "util/Prompter.h"

int CCancelDlg::s_frameCounter = 1;

CCancelDlg::CCancelDlg(CMainWizard* owner) : CSysColorDialog(owner), m_pOwner(owner) {
    // Its own top-level window, kept above the sheet.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setObjectName(QStringLiteral("cancelDlg"));
    setWindowTitle(QString::fromLatin1(kWizardCaption));
    setModal(false);
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("pic1021"));
    m_picture->setFixedSize(48, 48);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("static1022"));
    m_text->setMinimumWidth(300);
    m_text->setWordWrap(true);
    top->addWidget(m_picture);
    top->addSpacing(8);
    top->addWidget(m_text, 1);
    root->addLayout(top);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setCursor(Qt::ArrowCursor);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_cancel);
    root->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, &CCancelDlg::OnCancel);
    m_timer = new QTimer(this);
    m_timer->setInterval(300);
    connect(m_timer, &QTimer::timeout, this, &CCancelDlg::OnTimer);
    m_statusTimer = new QTimer(this);
    m_statusTimer->setSingleShot(true);
    connect(m_statusTimer, &QTimer::timeout, this, &CCancelDlg::ShowStatusNow);
}

CCancelDlg::~CCancelDlg() {
    DestroyWindow();
}

void CCancelDlg::ShowModeless() {
    m_bCancelled = false;
    if (m_hasWindow) return;
    const QColor face = palette().color(QPalette::Button);
    for (int i = 0; i < 6; ++i)
        m_bmpFrames[i] = LoadSysColorBitmap(QStringLiteral(":/res/frame%1.png").arg(150 + i), face);
    m_hasWindow = true;
    // Every showing starts on the first frame; the ticks then go on from the
    // counter where the last showing left it.
    ShowFrame(1);
    m_timer->start();
    m_dim = std::make_unique<CDimButtons>(m_pOwner);
    qApp->installEventFilter(this);
    SetStatusSink([this](const QString& text) {
        if (!m_hasWindow) return false;
        SetStatusText(text);
        // Each status line is a poll point of the running operation. Many of
        // its object-server calls are too short to fire the progress event,
        // so pump here too: the dialog paints, and its Cancel and Escape work.
        BusyPump(this);
        return true;
    });
    // Off the page's progress box and table, which the user watches.
    adjustSize();
    if (m_pOwner && m_pOwner->isVisible()) {
        const QRect wizard = m_pOwner->frameGeometry();
        QRect picture;
        if (QWidget* page = m_pOwner->Page(m_pOwner->CurrentPageId())) {
            if (auto* pic = page->findChild<QLabel*>(QStringLiteral("pic1045")); pic && pic->isVisible())
                picture = QRect(pic->mapToGlobal(QPoint(0, 0)), pic->size());
        }
        const QScreen* screen = m_pOwner->screen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        const QSize frame = frameGeometry().size().expandedTo(sizeHint());
        move(PlaceBeside(wizard, picture, frame, available));
    }
    show();
    raise();
    activateWindow();
}

QPoint CCancelDlg::PlaceBeside(const QRect& wizard, const QRect& picture, const QSize& dialog,
                               const QRect& screen) {
    const auto fits = [&](const QRect& r) { return screen.isEmpty() || screen.contains(r); };
    if (picture.isValid() && picture.width() >= dialog.width() && picture.height() >= dialog.height())
        return QRect(QPoint(), dialog)
            .translated(picture.center() - QRect(QPoint(), dialog).center())
            .topLeft();
    const int centreX = wizard.center().x() - dialog.width() / 2;
    const int centreY = wizard.center().y() - dialog.height() / 2;
    const QPoint places[] = {
        {centreX, wizard.bottom() + 1},             // below
        {centreX, wizard.top() - dialog.height()},  // above
        {wizard.right() + 1, centreY},              // right
        {wizard.left() - dialog.width(), centreY},  // left
    };
    for (const QPoint& p : places)
        if (fits(QRect(p, dialog))) return p;
    // Nowhere free: over the picture's corner, so the page's boxes stay in view as far as can be.
    const QPoint corner = picture.isValid() ? picture.topLeft() : wizard.topLeft();
    return {corner.x(), corner.y()};
}

void CCancelDlg::DestroyWindow() {
    if (!m_hasWindow) return;
    m_timer->stop();
    m_statusTimer->stop();
    qApp->removeEventFilter(this);
    SetStatusSink(nullptr);
    m_hasWindow = false;
    m_dim.reset();
    hide();
    for (auto& f : m_bmpFrames) f = QPixmap();
}

void CCancelDlg::ShowFrame(int n) {
    m_shownFrame = n;
    if (n >= 1 && n <= 6) m_picture->setPixmap(m_bmpFrames[n - 1]);
}

void CCancelDlg::OnTimer() {
    if (++s_frameCounter > 6) s_frameCounter = 1;
    ShowFrame(s_frameCounter);
}

void CCancelDlg::SetStatusText(const QString& text) {
    m_status = text;
    if (m_statusTimer->isActive()) return;
    const qint64 since = m_sinceStatus.isValid() ? m_sinceStatus.elapsed() : kStatusIntervalMs;
    if (since >= kStatusIntervalMs)
        ShowStatusNow();
    else
        m_statusTimer->start(int(kStatusIntervalMs - since));
}

void CCancelDlg::ShowStatusNow() {
    m_statusTimer->stop();
    m_text->setText(m_status);
    m_sinceStatus.start();
}

QString CCancelDlg::StatusText() const {
    return m_status;
}

void CCancelDlg::OnCancel() {
    m_bCancelled = true;
    if (g_pContext) g_pContext->RequestCancel();
    // The user's own press shows at once.
    m_status = QStringLiteral("Cancelling...");
    ShowStatusNow();
}

void CCancelDlg::closeEvent(QCloseEvent* e) {
    // The running operation closes the window when it has stopped.
    e->ignore();
    OnCancel();
}

bool CCancelDlg::eventFilter(QObject* watched, QEvent* event) {
    if (!m_hasWindow) return false;
    // Input reaches a window of the window system first, and then the widget
    // in it: the widget decides.
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // A message box that the run has opened takes its own Escape (it
        // answers the box); anywhere else Escape cancels the run.
        if (qobject_cast<QMessageBox*>(w->window())) return false;
        OnCancel();
        return true;
    }
    // Nothing on the sheet may start while an operation runs (a second Next
    // would start a second run inside the first); a click brings us to the front.
    if (!m_pOwner || w->window() != m_pOwner) return false;
    if (IsScrollOfProgressBox(w, event->type())) return false;
    switch (event->type()) {
        case QEvent::Close:
            // The close box and Alt+F4 cancel the run like our Cancel button;
            // the sheet stays until the run has ended.
            event->ignore();
            if (w == m_pOwner) OnCancel();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            raise();
            activateWindow();
            return true;
        default:
            return IsHeldBackInput(event->type());
    }
}

void BusyPump(CCancelDlg* dlg) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const QCursor* shown = QApplication::overrideCursor();
    if (!shown) return;
    // Asking where the pointer is may be a round trip to the window system:
    // once per interval is enough for the eye.
    static QElapsedTimer sinceLook;
    if (sinceLook.isValid() && sinceLook.elapsed() < CCancelDlg::kStatusIntervalMs) return;
    sinceLook.start();
    const bool overCancel =
        dlg && dlg->HasWindow() &&
        dlg->CancelButton()->rect().contains(dlg->CancelButton()->mapFromGlobal(QCursor::pos()));
    const Qt::CursorShape wanted = overCancel ? Qt::ArrowCursor : Qt::WaitCursor;
    if (shown->shape() != wanted) QApplication::changeOverrideCursor(wanted);
}
