/*
 * Builds the page that picks the network interface, the external interface file and the event
 * list, and carries those choices through the wizard. The three m_str texts are the page's memory.
 * ReadControls copies them from the combos on leaving the page and before Next or Edit, and
 * OnSetActive writes them back. OnWizardNext gives the texts and two callbacks to LoadOptionNext,
 * then applies its result to the wizard's choices, the focus and the page change.
 */
#include "load/ui/CPageLoadOption.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>

#include "app/MainWizard.h"
#include "app/PageControls.h"
#include "context/SetupContext.h"
#include "load/LoadOptionRules.h"
#include "util/FileDialog.h"
#include "util/Paths.h"
#include "util/Prompter.h"
#include "util/WaitCursor.h"

CPageLoadOption::CPageLoadOption() : CSysColorPropertyPage(kPageLoadOption) {
    AddPrompt(
        QStringLiteral("Choose the network interface that the VQs are attached to, and the external "
                       "interface file of the VQ."));
    // The interface combo is not editable (false), so only a listed interface can be chosen; the
    // two file combos below are.
    m_comboNi = MakeCombo(this, 1018, false);
    Body()->addWidget(MakeLabel(this, QStringLiteral("Network &Interface:"), m_comboNi));
    Body()->addWidget(m_comboNi);
    Body()->addSpacing(6);

    m_comboXif = MakeCombo(this, 1047, true);
    Body()->addWidget(MakeLabel(this, QStringLiteral("E&xternal Interface File:"), m_comboXif));
    auto* xifRow = new QHBoxLayout;
    xifRow->addWidget(m_comboXif, 1);
    m_btnBrowseXif = MakeButton(this, 1032, QStringLiteral("B&rowse..."));
    xifRow->addWidget(m_btnBrowseXif);
    Body()->addLayout(xifRow);
    Body()->addSpacing(6);

    m_comboEventList = MakeCombo(this, 1048, true);
    Body()->addWidget(MakeLabel(this, QStringLiteral("E&vent List File:"), m_comboEventList));
    auto* etlRow = new QHBoxLayout;
    etlRow->addWidget(m_comboEventList, 1);
    m_btnBrowseEtl = MakeButton(this, 1033, QStringLiteral("Br&owse..."));
    m_btnEdit = MakeButton(this, 1030, QStringLiteral("&Edit..."));
    etlRow->addWidget(m_btnBrowseEtl);
    etlRow->addWidget(m_btnEdit);
    Body()->addLayout(etlRow);
    Body()->addStretch(1);

    connect(m_btnBrowseXif, &QPushButton::clicked, this, &CPageLoadOption::OnBrowseXif);
    connect(m_btnBrowseEtl, &QPushButton::clicked, this, &CPageLoadOption::OnBrowseEventList);
    connect(m_btnEdit, &QPushButton::clicked, this, &CPageLoadOption::OnEdit);
}

void CPageLoadOption::ReadControls() {
    m_strNi = m_comboNi->currentText();
    m_strXif = m_comboXif->currentText();
    m_strEventList = m_comboEventList->currentText();
}

void CPageLoadOption::OnInitDialog() {
    CSysColorPropertyPage::OnInitDialog();
    m_comboNi->clear();
    if (CSetupContext* context = Context()) {
        QStringList names;
        try {
            names = context->ListNetworkInterfaces();
        } catch (const ovx::Error& e) {
            ReportOleError(e);  // the page stays, with what could be listed: nothing
        }
        m_comboNi->addItems(names);
        // With no interfaces listed, the stored name is not looked up; a negative index leaves the
        // combo's default selection.
        const int index = InterfaceIndex(names, names.isEmpty() ? QString() : StoredInterface());
        if (index >= 0) m_comboNi->setCurrentIndex(index);
    }

    const QStringList xifs = StartXifList();
    m_comboXif->clear();
    m_comboXif->addItems(xifs);
    if (!xifs.isEmpty()) m_comboXif->setCurrentIndex(0);

    const QStringList lists = EventListHistory();
    m_comboEventList->clear();
    m_comboEventList->addItems(lists);
    // An empty history shows the default text instead of a blank field.
    if (lists.isEmpty())
        m_comboEventList->setEditText(kDefaultEventListText);
    else
        m_comboEventList->setCurrentIndex(0);
    // Seeds the remembered texts, so the first OnSetActive restores what was just filled in.
    ReadControls();
}

bool CPageLoadOption::OnSetActive() {
    {
        // The wait cursor lives only in this block, so it is gone before the controls are
        // restored; the databases are closed each time the page is shown.
        CWaitCursor wait;
        if (CSetupContext* context = Context()) context->CloseAllDatabases();
    }
    // Every visit resets the VQ count in the shared choices to one.
    Choices().vqCount = 1;
    // An empty remembered interface keeps what OnInitDialog selected; on a non-editable combo,
    // setCurrentText only picks a listed item.
    if (!m_strNi.isEmpty()) m_comboNi->setCurrentText(m_strNi);
    m_comboXif->setEditText(m_strXif);
    m_comboEventList->setEditText(m_strEventList);
    return CSysColorPropertyPage::OnSetActive();
}

bool CPageLoadOption::OnKillActive() {
    ReadControls();
    return CSysColorPropertyPage::OnKillActive();
}

int CPageLoadOption::OnWizardNext() {
    ReadControls();
    CSetupContext* context = Context();
    LoadOptionOps ops;
    // Opens the temporary load database, then its system on the chosen interface. A nonzero code
    // from the first step is returned as it stands and skips the second: kDbTempInUse (11) from
    // the lock stops here, while kDbOk (0) goes on to OpenSystem in load mode 1. No context gives
    // -1.
    ops.openLoadSide = [context](const QString& name) {
        if (!context) return -1;
        CWaitCursor wait;
        const int opened = context->OpenNetworkDatabase(QString::fromLatin1(kTempDbName), 1);
        return opened != 0 ? opened : context->OpenSystem(name, 1);
    };
    ops.addTemplate = [context](const QString& xif) {
        if (!context) return -1;
        CWaitCursor wait;
        return context->AddDeviceTemplate(xif, 1);
    };
    LoadOptionNextRequest request{m_strEventList, m_strNi, m_strXif};
    const LoadOptionNextResult r = LoadOptionNext(request, ops);

    CWizardChoices& choices = Choices();
    // Only non-empty results overwrite the choices, so a step that gave nothing keeps the paths
    // accepted earlier.
    if (!r.eventListPath.isEmpty()) {
        m_eventListPath = r.eventListPath;
        choices.eventListPath = r.eventListPath;
    }
    if (r.loadSideOpen) choices.interfaceName = m_strNi;
    if (!r.xifPath.isEmpty()) choices.xifPath = r.xifPath;
    if (r.focus == LoadOptionFocus::EventList) m_comboEventList->setFocus();
    if (r.focus == LoadOptionFocus::Xif) m_comboXif->setFocus();
    // The page changes only here, when the result allows it; the return value is -1 in every case.
    if (r.proceed && Sheet()) Sheet()->GoToPage(PageId(), true);
    return -1;
}

void CPageLoadOption::OnBrowseXif() {
    const QString dir = NewestXifFolder();
    const auto chosen =
        BrowseForFile(kFileDlgHideReadOnly | kFileDlgFileMustExist, FileKind::ExternalInterface, dir, dir);
    // An empty result from the dialog leaves the remembered text and the combo as they were.
    if (!chosen) return;
    m_strXif = *chosen;
    m_comboXif->setEditText(m_strXif);
}

void CPageLoadOption::OnBrowseEventList() {
    const QString dir = EventListDir();
    const auto chosen =
        BrowseForFile(kFileDlgHideReadOnly | kFileDlgFileMustExist, FileKind::EventList, dir, dir);
    if (!chosen) return;
    m_strEventList = *chosen;
    m_comboEventList->setEditText(m_strEventList);
}

void CPageLoadOption::OnEdit() {
    // Reads the combos first, so the text being edited is the one in the field and not the last
    // remembered one.
    ReadControls();
    const EditEventListResult r = EditEventList(m_strEventList);
    if (r.focusEventList) m_comboEventList->setFocus();
    if (r.historyChanged) {
        // When the history changed, the combo is refilled with its first entry chosen, and the
        // remembered text follows the combo.
        m_comboEventList->clear();
        m_comboEventList->addItems(r.history);
        if (!r.history.isEmpty()) m_comboEventList->setCurrentIndex(0);
        m_strEventList = m_comboEventList->currentText();
    }
}
