/*
 * Offers a wizard page for choosing whether to load an application image, which image file to
 * load, and, when the setup calls for it, which interpreted program to compile. The constructor
 * builds the image group and the program group, and wires the check box and both Browse buttons to
 * their handlers. OnInitDialog seeds the check box and the image history once, while OnSetActive
 * works out the prompt, the check box's visibility and the program group again every time the page
 * is shown. OnWizardNext copies the controls into members, hands them to AppImageNext with a
 * compile callback, and writes the result into the shared wizard choices.
 */
#include "load/ui/CPageAppImage.h"

#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/MainWizard.h"
#include "app/PageControls.h"
#include "app/SetupApp.h"
#include "context/SetupContext.h"
#include "load/AppImageRules.h"
#include "util/FileDialog.h"
#include "util/Paths.h"

CPageAppImage::CPageAppImage() : CSysColorPropertyPage(kPageAppImage) {
    m_prompt = AddPrompt(kAppImagePrompt);
    auto* imageGroup = new QGroupBox(QStringLiteral("Application Image"), this);
    imageGroup->setObjectName(QStringLiteral("groupImage"));
    auto* iv = new QVBoxLayout(imageGroup);
    m_checkLoad = new QCheckBox(QStringLiteral("&Load application image"), imageGroup);
    m_checkLoad->setObjectName(QStringLiteral("check1004"));
    iv->addWidget(m_checkLoad);
    auto* irow = new QHBoxLayout;
    m_comboImage = MakeCombo(imageGroup, 1008, true);
    m_btnBrowseImage = MakeButton(imageGroup, 1031, QStringLiteral("B&rowse..."));
    irow->addWidget(m_comboImage, 1);
    irow->addWidget(m_btnBrowseImage);
    iv->addLayout(irow);
    Body()->addWidget(imageGroup);

    m_groupProgram = new QGroupBox(QStringLiteral("Interpreted Program"), this);
    m_groupProgram->setObjectName(QStringLiteral("group1017"));
    auto* prow = new QHBoxLayout(m_groupProgram);
    m_comboProgram = MakeCombo(m_groupProgram, 1033, true);
    m_btnBrowseProgram = MakeButton(m_groupProgram, 1034, QStringLiteral("Br&owse..."));
    prow->addWidget(m_comboProgram, 1);
    prow->addWidget(m_btnBrowseProgram);
    Body()->addWidget(m_groupProgram);
    Body()->addStretch(1);

    connect(m_checkLoad, &QCheckBox::clicked, this, &CPageAppImage::OnCheckLoad);
    connect(m_btnBrowseImage, &QPushButton::clicked, this, &CPageAppImage::OnBrowseImage);
    connect(m_btnBrowseProgram, &QPushButton::clicked, this, &CPageAppImage::OnBrowseProgram);
}

void CPageAppImage::ApplyCheckRule() {
    const bool on = m_checkLoad->isChecked();
    m_comboImage->setEnabled(on);
    m_btnBrowseImage->setEnabled(on);
}

// Hiding returns at once and leaves the program combo's items as they were; showing it refills the
// combo from ProgramHistory and selects the first entry.
void CPageAppImage::ShowProgramGroup(bool shown) {
    // The group holds the combo box and its Browse button.
    m_groupProgram->setVisible(shown);
    if (!shown) return;
    m_comboProgram->setFocus();
    const QStringList items = ProgramHistory();
    m_comboProgram->clear();
    m_comboProgram->addItems(items);
    // With an empty history no index is set, so the combo is left as clear() left it.
    if (!items.isEmpty()) m_comboProgram->setCurrentIndex(0);
}

void CPageAppImage::OnInitDialog() {
    CSysColorPropertyPage::OnInitDialog();
    m_checkLoad->setChecked(StoredLoadImage());
    ApplyCheckRule();
    const QStringList items = StartImageList();
    m_comboImage->clear();
    m_comboImage->addItems(items);
    if (!items.isEmpty()) m_comboImage->setCurrentIndex(0);
}

bool CPageAppImage::OnSetActive() {
    // In the load-application-only option the box counts as checked whatever StoredLoadImage says,
    // and the image combo takes the focus.
    const int option = Choices().mainOption;
    const bool imageOnly = option == kOptionLoadApplicationOnly;
    const bool checked = imageOnly || StoredLoadImage();
    // AppImageControlsFor picks the prompt, whether the check box shows and whether the program
    // group shows, from the option, the interpreted-program flag and the checked state.
    const AppImageControls c = AppImageControlsFor(option, TheApp().m_bInterpretedProgram, checked);
    m_prompt->setText(c.prompt);
    m_checkLoad->setVisible(c.checkVisible);
    // The check state is set before ApplyCheckRule, so that the combo and its button follow the
    // state just set.
    m_checkLoad->setChecked(checked);
    ApplyCheckRule();
    if (imageOnly) m_comboImage->setFocus();
    ShowProgramGroup(c.programVisible);
    return CSysColorPropertyPage::OnSetActive();
}

void CPageAppImage::OnCheckLoad() {
    ApplyCheckRule();
    if (m_checkLoad->isChecked()) m_comboImage->setFocus();
}

void CPageAppImage::OnBrowseImage() {
    const QString dir = NewestImageFolder();
    const auto chosen =
        BrowseForFile(kFileDlgHideReadOnly | kFileDlgFileMustExist, FileKind::ApplicationImage, dir, dir);
    // A cancelled dialog returns no value and leaves the combo's text as it was.
    if (!chosen) return;
    m_strImage = *chosen;
    m_comboImage->setEditText(m_strImage);
}

void CPageAppImage::OnBrowseProgram() {
    QString dir;
    // The program browse starts in the folder that PrefixInstallDir builds into dir from
    // IntProgRelativeDir().
    PrefixInstallDir(dir, IntProgRelativeDir());
    const auto chosen =
        BrowseForFile(kFileDlgHideReadOnly | kFileDlgFileMustExist, FileKind::ProgramSource, dir, dir);
    if (!chosen) return;
    m_strProgram = *chosen;
    m_comboProgram->setEditText(m_strProgram);
}

int CPageAppImage::OnWizardNext() {
    m_strImage = m_comboImage->currentText();
    m_strProgram = m_comboProgram->currentText();
    m_bLoadImage = m_checkLoad->isChecked();

    AppImageNextRequest request;
    request.mainOption = Choices().mainOption;
    request.interpretedProgram = TheApp().m_bInterpretedProgram;
    request.loadChecked = m_bLoadImage;
    request.imageText = m_strImage;
    request.programText = m_strProgram;
    CSetupContext* context = Context();
    // The compile step uses the context's compiler when a context exists, and otherwise the free
    // CompileProgram.
    const AppImageNextResult r = AppImageNext(request, [context](const QString& source) {
        return context ? context->CompileInterpretedProgram(source) : CompileProgram(source);
    });

    CWizardChoices& choices = Choices();
    choices.loadImage = r.loadImage;
    // An empty path in the result keeps the image path already in the choices.
    if (!r.imagePath.isEmpty()) choices.imagePath = r.imagePath;
    if (!r.program.source.isEmpty()) m_program = r.program;
    // The program's path and its compiled form are recorded only when AppImageNext reports a
    // compile.
    if (r.compiled) {
        choices.programPath = r.program.source;
        choices.programCompiled = r.program.compiled;
    }
    // The focus moves to whichever field the result names, so that the user can correct it.
    if (r.focus == AppImageFocus::Image) m_comboImage->setFocus();
    if (r.focus == AppImageFocus::Program) m_comboProgram->setFocus();
    // The page returns -1 in every case; any move forward happens only through GoToPage.
    if (r.proceed && Sheet()) Sheet()->GoToPage(PageId(), true);
    return -1;
}
