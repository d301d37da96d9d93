/*
 * Builds the list of Sarvik IDs to load from three sources: discovery when the dialog starts, IDs
 * typed into the box, and service pins that arrive while the page is active. OnSetActive arms
 * service-pin capture with the plain function DeliverServicePin, which forwards each pin to
 * whatever page s_activePage holds. OnKillActive disarms the capture and clears that pointer, and
 * the destructor clears it too if the page is still registered. While the page is active, an
 * application-wide event filter turns Enter in the ID box into Add, and the Delete key elsewhere
 * on the page into deleting the selected entries. OnWizardNext checks the list and stores the
 * count and the IDs in the wizard choices.
 */
#include "load/ui/CPageBatch.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/InputHold.h"
#include "app/MainWizard.h"
#include "app/PageControls.h"
#include "context/SetupContext.h"
#include "load/BatchRules.h"
#include "util/Prompter.h"
#include "util/WaitCursor.h"

// The pointer is set only between OnSetActive and OnKillActive, and it is null at all other times.
CPageBatch* CPageBatch::s_activePage = nullptr;

CPageBatch::CPageBatch() : CSysColorPropertyPage(kPageBatch) {
    AddPrompt(QStringLiteral(
        "Press the service pin or enter the sarvik ID manually to add a VQ to the load list. If "
        "the VQs are unconfigured, they will be discovered and added to the list below "
        "automatically. "));
    m_editSarvikId = new QLineEdit(this);
    m_editSarvikId->setObjectName(QStringLiteral("edit1017"));
    Body()->addWidget(MakeLabel(this, QStringLiteral("S&arvik ID:"), m_editSarvikId));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(m_editSarvikId, 1);
    m_btnAdd = MakeButton(this, 1005, QStringLiteral("&Add"));
    auto* addBox = new QHBoxLayout;
    addBox->addWidget(m_btnAdd);
    addRow->addWidget(MakeButtonBox(this, addBox));
    Body()->addLayout(addRow);
    Body()->addSpacing(6);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("list1009"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSortingEnabled(false);
    Body()->addWidget(MakeLabel(this, QStringLiteral("Sarvik &IDs of the VQs to be loaded:"), m_list));
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(m_list, 1);
    auto* side = new QVBoxLayout;
    m_btnDelete = MakeButton(this, 1010, QStringLiteral("&Delete"));
    m_btnWink = MakeButton(this, 1011, QStringLiteral("&Wink"));
    side->addWidget(m_btnDelete);
    side->addWidget(m_btnWink);
    side->addStretch(1);
    listRow->addWidget(MakeButtonBox(this, side));
    Body()->addLayout(listRow, 1);

    auto* countRow = new QHBoxLayout;
    countRow->addWidget(MakeLabel(this, QStringLiteral("Total number of VQs in the list: ")));
    m_count = new QLabel(QStringLiteral("0"), this);
    m_count->setObjectName(QStringLiteral("static1012"));
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    Body()->addLayout(countRow);

    connect(m_btnAdd, &QPushButton::clicked, this, &CPageBatch::OnAdd);
    connect(m_btnDelete, &QPushButton::clicked, this, &CPageBatch::OnDelete);
    connect(m_btnWink, &QPushButton::clicked, this, &CPageBatch::OnWink);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CPageBatch::OnSelectionChanged);
}

CPageBatch::~CPageBatch() {
    // If the page is destroyed while it is still active, the context's service-pin callback is
    // cleared too, so that a later pin cannot reach a deleted page.
    if (s_activePage == this) {
        s_activePage = nullptr;
        if (CSetupContext* context = Context()) context->m_pfnServicePin = nullptr;
    }
    if (qApp) qApp->removeEventFilter(this);
}

QStringList CPageBatch::Entries() const {
    QStringList ids;
    for (int i = 0; i < m_list->count(); ++i) ids << m_list->item(i)->text();
    return ids;
}

void CPageBatch::UpdateCount() {
    m_count->setText(QString::asprintf("%d", m_list->count()));
}

void CPageBatch::EnableListButtons(bool on) {
    m_btnDelete->setEnabled(on);
    m_btnWink->setEnabled(on);
}

void CPageBatch::Append(const QString& sarvikId) {
    m_list->addItem(sarvikId);
    // After each addition the current row goes back to the top, not to the new entry.
    m_list->setCurrentRow(0);
    UpdateCount();
    EnableListButtons(true);
}

void CPageBatch::OnInitDialog() {
    CSysColorPropertyPage::OnInitDialog();
    RebuildFromDiscovery();
}

void CPageBatch::RebuildFromDiscovery() {
    m_list->clear();
    // The Delete and Wink buttons stay disabled until discovery finds an ID; without a context the
    // list stays empty and the count shows 0.
    EnableListButtons(false);
    QStringList found;
    if (CSetupContext* context = Context()) {
        // The busy pump runs during discovery.
        CInputHold hold(Sheet());
        CWaitCursor wait;
        found = context->DiscoverUnconfiguredDevices();
    }
    for (const QString& id : found) {
        m_list->addItem(id);
        EnableListButtons(true);
    }
    UpdateCount();
    if (m_list->count() > 0) m_list->setCurrentRow(0);
}

namespace {

// The service-pin callback: a plain function that reaches the active page.
void DeliverServicePin(const QString& sarvikId, const QString& programId);

}  // namespace

bool CPageBatch::OnSetActive() {
    if (CSetupContext* context = Context()) {
        CWaitCursor wait;
        try {
            // If arming throws an ovx::Error, the error is reported and activation still goes on.
            context->ArmServicePinCapture(&DeliverServicePin);
        } catch (const ovx::Error& e) {
            ReportOleError(e);  // the system's setting could not be read; the pins still count
        }
    }
    s_activePage = this;
    // A filter on qApp sees the key presses of every widget in the application, so eventFilter
    // checks that the target lies on this page.
    qApp->installEventFilter(this);
    return CSysColorPropertyPage::OnSetActive();
}

namespace {

void DeliverServicePin(const QString& sarvikId, const QString& programId) {
    if (CPageBatch* page = CPageBatch::ActivePage()) page->OnServicePin(sarvikId, programId);
}

}  // namespace

bool CPageBatch::OnKillActive() {
    if (CSetupContext* context = Context()) {
        try {
            context->DisarmServicePinCapture();
        } catch (const ovx::Error& e) {
            ReportOleError(e);
        }
    }
    // The pointer is cleared only when this page is the one registered.
    if (s_activePage == this) s_activePage = nullptr;
    qApp->removeEventFilter(this);
    return CSysColorPropertyPage::OnKillActive();
}

void CPageBatch::OnServicePin(const QString& sarvikId, const QString& /*programId*/) {
    // A received ID is checked against the current entries; the program ID is not used.
    const SarvikIdCheck check = CheckReceivedSarvikId(Entries(), sarvikId);
    if (check != SarvikIdCheck::Ok) {
        ShowSarvikIdRefusal(check);
        return;
    }
    Append(sarvikId);
}

void CPageBatch::OnAdd() {
    m_strSarvikId = m_editSarvikId->text();
    // A typed ID goes through its own check; on a refusal a message is shown and nothing is added.
    const SarvikIdCheck check = CheckTypedSarvikId(Entries(), m_strSarvikId);
    if (check != SarvikIdCheck::Ok) {
        ShowSarvikIdRefusal(check);
        return;
    }
    Append(m_strSarvikId);
}

void CPageBatch::OnDelete() {
    std::vector<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes()) rows.push_back(index.row());
    // Rows are removed from the bottom up so that each takeItem leaves the indexes still to be
    // removed unchanged. For example, with rows 1 and 3 selected, removing row 1 first would move
    // the old row 3 up to row 2.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // takeItem hands the item over to the caller, which deletes it here.
    for (int row : rows) delete m_list->takeItem(row);
    if (m_list->count() > 0) m_list->setCurrentRow(0);
    UpdateCount();
    EnableListButtons(m_list->count() > 0);
}

void CPageBatch::OnWink() {
    CSetupContext* context = Context();
    if (!context) return;
    // Each wink waits with events running.
    CInputHold hold(Sheet());
    CWaitCursor wait;
    std::vector<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes()) rows.push_back(index.row());
    // Winks go in list order, and each row indexes into a snapshot of the entries taken before the
    // first wink.
    std::sort(rows.begin(), rows.end());
    const QStringList ids = Entries();
    for (int row : rows) context->WinkBySarvikId(ids[row]);
}

void CPageBatch::OnSelectionChanged() {
    // Delete and Wink are enabled only while at least one entry is selected.
    EnableListButtons(!m_list->selectedItems().isEmpty());
}

bool CPageBatch::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses are handled, and only while this page is the registered active one.
    if (event->type() == QEvent::KeyPress && s_activePage == this) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* widget = qobject_cast<QWidget*>(watched);
        // A widget counts as on the page if it is the page itself or one of its descendants.
        const bool onPage = widget && (widget == this || isAncestorOf(widget));
        if (onPage && widget == m_editSarvikId) {
            // In the box the keys edit the ID, and Enter adds it instead of
            // pressing the sheet's default button (which would leave it out).
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_editSarvikId->text().isEmpty()) {
                OnAdd();
                return true;
            }
        } else if (onPage && key == Qt::Key_Delete) {
            // Returning true consumes the key, so the focused widget never receives it.
            OnDelete();
            return true;
        }
    }
    return CSysColorPropertyPage::eventFilter(watched, event);
}

int CPageBatch::OnWizardNext() {
    const QStringList ids = Entries();
    // When CheckBatchForNext refuses the list, the user stays on this page with the list
    // unchanged.
    if (!CheckBatchForNext(ids)) return -1;
    CWizardChoices& choices = Choices();
    choices.vqCount = int(ids.size());
    choices.sarvikIds = ids;
    LogBatch(ids);
    // As on the other pages, moving on is done through GoToPage, and -1 is returned whether or not
    // the sheet moves.
    if (Sheet()) Sheet()->GoToPage(PageId(), true);
    return -1;
}
