/*
 * Builds the wizard sheet, moves it between pages and keeps its buttons in step. Every page gets
 * the sheet, the shared context and the shared choices, and is registered under its page id. The
 * Back, Next and Finish buttons pass to the current page's handlers, and the pages move on through
 * GoToPage. GoToPage finds the neighbour in the flow chosen by the main option, queues the button
 * state and activates the target. The window's geometry is saved to the profile on every close and
 * restored at the next start.
 */
#include "app/MainWizard.h"

#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AboutDlg.h"
#include "app/CancelDlg.h"
#include "app/PageControls.h"
#include "app/SysColorImage.h"
#include "compress/ui/CPageCompress.h"
#include "compress/ui/CPageSelectDB.h"
#include "compress/ui/CPageSelectSubsys.h"
#include "context/SetupContext.h"
#include "load/ui/CPageAppImage.h"
#include "load/ui/CPageBatch.h"
#include "load/ui/CPageLoad.h"
#include "load/ui/CPageLoadOption.h"
#include "log/Log.h"
#include "pages/CPageGetFile.h"
#include "pages/CPageMain.h"
#include "util/Prompter.h"
#include "util/Registry.h"

CMainWizard::CMainWizard() : CMainWizard(g_pContext) {}

CMainWizard::CMainWizard(CSetupContext* context, QWidget* parent) : QDialog(parent), m_context(context) {
    // Taken before any set-up, so the logged start time includes building the sheet.
    const QDateTime started = QDateTime::currentDateTime();
    setObjectName(QStringLiteral("mainWizard"));
    setWindowTitle(QStringLiteral("Quillane Vaquor Setup Utility"));
    setWindowIcon(QIcon(QStringLiteral(":/res/app128.png")));

    AddAboutAction(this);

    LogProgramStart(started);

    m_bmpSide = LoadSysColorBitmap(QStringLiteral(":/res/side210.png"), palette().color(QPalette::Button));

    auto* root = new QVBoxLayout(this);
    m_stack = new QStackedWidget(this);
    root->addWidget(m_stack, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    root->addWidget(line);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_back = new QPushButton(QStringLiteral("< &Back"), this);
    m_next = new QPushButton(QStringLiteral("&Next >"), this);
    m_finish = new QPushButton(QStringLiteral("Finish"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_next->setObjectName(QStringLiteral("nextButton"));
    m_finish->setObjectName(QStringLiteral("finishButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    for (auto* b : {m_back, m_next, m_finish, m_cancel}) b->setAutoDefault(false);
    m_next->setDefault(true);
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(m_finish);
    buttons->addSpacing(10);
    buttons->addWidget(m_cancel);
    root->addWidget(MakeButtonBox(this, buttons));
    connect(m_back, &QPushButton::clicked, this, &CMainWizard::OnBack);
    connect(m_next, &QPushButton::clicked, this, &CMainWizard::OnNext);
    connect(m_finish, &QPushButton::clicked, this, &CMainWizard::OnFinish);
    connect(m_cancel, &QPushButton::clicked, this, &CMainWizard::reject);

    AddPage(m_pageMain = new CPageMain);
    AddPage(m_pageSelectDB = new CPageSelectDB);
    AddPage(m_pageSelectSubsys = new CPageSelectSubsys);
    AddPage(m_pageCompress = new CPageCompress);
    AddPage(m_pageGetFile = new CPageGetFile);
    AddPage(m_pageLoadOption = new CPageLoadOption);
    AddPage(m_pageAppImage = new CPageAppImage);
    AddPage(m_pageBatch = new CPageBatch);
    AddPage(m_pageLoad = new CPageLoad);

    m_pCancelDlg = std::make_unique<CCancelDlg>(this);

    // Applied directly, not queued, so the buttons are right before the first page's OnInitDialog
    // and OnSetActive run.
    ApplyButtons(kWizNext);
    SetActivePage(kPageMain);
    // Room for the load page's log and a table of several VQs.
    resize(720, 480);
    // The size and place the user left it at, when the profile has them.
    const QByteArray geometry = OpenProfile()->value(QLatin1String(kGeometryKey)).toByteArray();
    // Without a saved geometry the sheet keeps the 720 by 480 size.
    if (!geometry.isEmpty()) restoreGeometry(geometry);
}

CMainWizard::~CMainWizard() {
    const QDateTime ended = QDateTime::currentDateTime();
    // The Cancel dialog goes before the end of the program is logged; the end time is taken before
    // both.
    m_pCancelDlg.reset();
    LogProgramEnd(ended);
}

void CMainWizard::AddPage(CSysColorPropertyPage* page) {
    page->AttachSheet(this);
    page->AttachContext(m_context, &m_choices);
    m_stack->addWidget(page);
    // QMap::insert replaces an earlier page with the same id, so Page and SetActivePage find only
    // the page added last for that id.
    m_pageMap.insert(page->PageId(), page);
}

bool CMainWizard::IsPageInFlow(int pageId) const {
    return ::IsPageInFlow(m_choices.mainOption, pageId);
}

void CMainWizard::GoToPage(int pageId, bool forward) {
    // This records the page that asked to move, not the target.
    m_curPageId = pageId;
    const int target = NeighbourPage(m_choices.mainOption, pageId, forward);
    if (target < 0) return;  // not in this flow, or at its end: nowhere to go
    const auto& flow = PageFlow(m_choices.mainOption);
    const bool last = forward && target == flow.back();
    const bool first = !forward && target == flow.front();
    // For example, moving forward onto the last page gives Finish plus Back (5), and moving back
    // onto the first page gives Next alone (2). The request is queued, so a later SetWizardButtons
    // call, such as one from the target's OnSetActive, replaces it.
    SetWizardButtons((last ? kWizFinish : kWizNext) | (first ? 0 : kWizBack));
    SetCancelText(QStringLiteral("Exit"));
    SetActivePage(target);
}

void CMainWizard::SetWizardButtons(int flags) {
    // Coalesced: only the last request before the queue runs is applied.
    const bool scheduled = m_pendingButtons >= 0;
    m_pendingButtons = flags;
    if (scheduled) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            const int f = m_pendingButtons;
            m_pendingButtons = -1;
            if (f >= 0) ApplyButtons(f);
        },
        Qt::QueuedConnection);
}

void CMainWizard::ApplyButtons(int flags) {
    m_buttons = flags;
    m_back->setEnabled(flags & kWizBack);
    // Either finish flag swaps Next for Finish. With 8 alone, Finish shows but is disabled and
    // Back is disabled too.
    const bool finish = flags & (kWizFinish | kWizDisabledFinish);
    m_next->setVisible(!finish);
    m_next->setEnabled(flags & kWizNext);
    m_finish->setVisible(finish);
    m_finish->setEnabled(flags & kWizFinish);
    (finish ? m_finish : m_next)->setDefault(true);
}

void CMainWizard::SetCancelText(const QString& text) {
    m_cancel->setText(text);
}

void CMainWizard::EnableCancel(bool on) {
    m_cancel->setEnabled(on);
}

int CMainWizard::CurrentPageId() const {
    auto* page = qobject_cast<CSysColorPropertyPage*>(m_stack->currentWidget());
    // -1 when the stack shows no page.
    return page ? page->PageId() : -1;
}

void CMainWizard::SetActivePage(int pageId) {
    CSysColorPropertyPage* target = m_pageMap.value(pageId);
    if (!target) return;
    auto* current = qobject_cast<CSysColorPropertyPage*>(m_stack->currentWidget());
    // The current page can refuse to be left, but only once it has been initialised.
    if (current && current != target && current->IsInitialised() && !current->OnKillActive()) return;
    if (!target->IsInitialised()) {
        // Marked before OnInitDialog runs, so each page is initialised once even if its
        // initialisation activates pages.
        target->MarkInitialised();
        target->OnInitDialog();
    }
    // If the target refuses, the stack keeps showing the old page, although that page's
    // OnKillActive has already run.
    if (!target->OnSetActive()) return;
    m_stack->setCurrentWidget(target);
}

void CMainWizard::OnNext() {
    // Ignores clicks while Next is disabled or hidden behind Finish.
    if (!m_next->isEnabled() || !m_next->isVisible()) return;
    auto* page = qobject_cast<CSysColorPropertyPage*>(m_stack->currentWidget());
    if (page) page->OnWizardNext();
}

void CMainWizard::OnBack() {
    if (!m_back->isEnabled()) return;
    auto* page = qobject_cast<CSysColorPropertyPage*>(m_stack->currentWidget());
    if (page) page->OnWizardBack();
}

void CMainWizard::OnFinish() {
    auto* page = qobject_cast<CSysColorPropertyPage*>(m_stack->currentWidget());
    // The page can keep the sheet open by returning false.
    if (page && !page->OnWizardFinish()) return;
    accept();
}

void CMainWizard::reject() {
    // Escape and the close box only act like Exit while Exit is enabled.
    if (!m_cancel->isEnabled()) return;
    QDialog::reject();
}

void CMainWizard::done(int result) {
    // QDialog's accept and reject both end here, so the geometry is saved however the sheet
    // closes.
    OpenProfile()->setValue(QLatin1String(kGeometryKey), saveGeometry());
    QDialog::done(result);
}

bool CMainWizard::event(QEvent* e) {
    // Keep the Cancel dialog in front while a long operation runs.
    if (e->type() == QEvent::WindowActivate && m_pCancelDlg && m_pCancelDlg->HasWindow()) {
        m_pCancelDlg->raise();
        m_pCancelDlg->activateWindow();
    }
    return QDialog::event(e);
}

void CMainWizard::DestroyCancelWindow() {
    // Does nothing once the destructor has released the dialog.
    if (m_pCancelDlg) m_pCancelDlg->DestroyWindow();
}
