#include "load/ui/CPageLoad.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/CancelDlg.h"
#include "app/InputHold.h"
#include "app/MainWizard.h"
#include "app/PageControls.h"
#include "app/QtServices.h"
#include "app/SetupApp.h"
#include "context/SetupContext.h"
#include "load/LoadMessages.h"
#include "load/ui/CPageBatch.h"
#include "log/Log.h"
#include "util/Prompter.h"
#include "util/Wait.h"
#include "util/WaitCursor.h"

namespace {

// The progress box, with every complete line also handed to the tracker.
class TrackedLogView : public ILogView {
public:
    TrackedLogView(QPlainTextEdit* edit, CLoadProgress& progress, CPaintPacer* pacer)
        : m_view(edit, CEditLogView::Mode::EachLine, pacer), m_progress(progress) {}
    void Clear() override {
        m_view.Clear();
        m_pending.clear();
    }
    void AppendAtEnd(const QString& text) override {
        m_view.AppendAtEnd(text);
        // Counted as the box counts its lines: a line end of either kind starts a new one.
        m_pending += text;
        m_pending.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        qsizetype end;
        while ((end = m_pending.indexOf(QLatin1Char('\n'))) >= 0) {
            m_progress.OnLine(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
    }
    void Repaint() override { m_view.Repaint(); }

private:
    CEditLogView m_view;
    CLoadProgress& m_progress;
    QString m_pending;
};

}  // namespace

CPageLoad::CPageLoad() : CSysColorPropertyPage(kPageLoad) {
    m_progress = MakeProgressBox(this, 1043);
    m_header = MakeLabel(this, QString());
    m_header->setObjectName(QStringLiteral("labelBatchProgress"));
    m_table = new QTableWidget(0, kColumns, this);
    m_table->setObjectName(QStringLiteral("tableVqs"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("VQ"), QStringLiteral("Sarvik ID"),
                                        QStringLiteral("Step"), QStringLiteral("Time"),
                                        QStringLiteral("Outcome")});
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setSectionResizeMode(kColNumber, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(kColSarvikId, QHeaderView::ResizeToContents);
    // Wide enough for the longest step with its share done, as the bar shows
    // it during a transfer; the outcome keeps the rest at the default size.
    m_table->horizontalHeader()->setSectionResizeMode(kColStep, QHeaderView::Fixed);
    int stepWidth = 0;
    for (const QString& step : CLoadProgress::StepTexts())
        stepWidth = std::max(stepWidth, m_table->fontMetrics().horizontalAdvance(step));
    m_table->setColumnWidth(kColStep, stepWidth + 16);
    m_table->horizontalHeader()->setSectionResizeMode(kColTime, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(kColOutcome, QHeaderView::Stretch);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One line per row: a long outcome ends in an ellipsis; its whole text is
    // in the tool tip and in the details line under the table.
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows of one line of text, so that the demo's four VQs show at the
    // default size without scrolling.
    const int rowHeight = m_table->fontMetrics().height() + 6;
    m_table->verticalHeader()->setMinimumSectionSize(rowHeight);
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_details = MakeLabel(this, QString());
    m_details->setObjectName(QStringLiteral("labelDetails"));
    m_details->setWordWrap(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Body()->addWidget(MakeLabel(this, QStringLiteral("Progress:")));
    // The table under the log, across the page's whole width, so that the
    // step and the outcome can be read beside the Sarvik ID.
    auto* tableBox = new QWidget(this);
    auto* tableLayout = new QVBoxLayout(tableBox);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(m_header);
    tableLayout->addWidget(m_table, 1);
    tableLayout->addWidget(m_details);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_progress);
    split->addWidget(tableBox);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    Body()->addWidget(split, 1);
    // The log and the table change at every line of a run; they paint together.
    m_pacer = std::make_unique<CPaintPacer>(split);
    auto* row = new QHBoxLayout;
    m_btnWinkFailed = MakeButton(this, 1011, QStringLiteral("&Wink Failed"));
    m_btnLoadMore = MakeButton(this, 1015, QStringLiteral("&Load More"));
    m_btnReload = MakeButton(this, 1016, QStringLiteral("&Re-Load"));
    m_btnLoadFailedAgain = new QPushButton(QStringLiteral("Load &Failed Again"), this);
    m_btnLoadFailedAgain->setObjectName(QStringLiteral("btnLoadFailedAgain"));
    m_btnLoadFailedAgain->setAutoDefault(false);
    m_btnLoadFailedAgain->setEnabled(false);
    row->addWidget(m_btnWinkFailed);
    row->addWidget(m_btnLoadMore);
    row->addWidget(m_btnReload);
    row->addWidget(m_btnLoadFailedAgain);
    row->addStretch(1);
    Body()->addWidget(MakeButtonBox(this, row));

    m_progressRows.changed = [this](int r) { ShowRow(r); };
    connect(m_btnReload, &QPushButton::clicked, this, &CPageLoad::OnReload);
    connect(m_btnLoadFailedAgain, &QPushButton::clicked, this, &CPageLoad::OnLoadFailedAgain);
    connect(m_btnLoadMore, &QPushButton::clicked, this, &CPageLoad::OnLoadMore);
    connect(m_btnWinkFailed, &QPushButton::clicked, this, &CPageLoad::OnWinkFailed);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { SelectVqLines(r); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &CPageLoad::ShowDetails);
}

CPageLoad::~CPageLoad() = default;

bool CPageLoad::OnSetActive() {
    if (Sheet()) Sheet()->EnableCancel(false);
    // The run starts once the page has painted itself.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(QEvent::User + 4)));
    return CSysColorPropertyPage::OnSetActive();
}

bool CPageLoad::OnKillActive() {
    if (Sheet()) Sheet()->EnableCancel(true);
    return CSysColorPropertyPage::OnKillActive();
}

bool CPageLoad::event(QEvent* e) {
    if (e->type() != QEvent::Type(QEvent::User + 4)) return CSysColorPropertyPage::event(e);
    {
        // The wait dispatches events: nothing on the sheet may start or leave
        // before the run has begun and ended.
        CInputHold hold(Sheet());
        CWaitCursor wait;
        WaitMs(1000);
        if (Sheet()) Sheet()->repaint();
        RunLoad();
    }
    return true;
}

LoadRequest CPageLoad::Request() const {
    const CWizardChoices& c = Choices();
    LoadRequest request;
    request.mainOption = c.mainOption;
    request.sarvikIds = c.sarvikIds;
    request.vqCount = c.vqCount;
    request.loadImage = c.loadImage;
    request.imagePath = c.imagePath;
    // Option 0: the file the compression page wrote; option 1: the one chosen on the file page.
    request.databasePath = c.compressedFile;
    request.eventListPath = c.eventListPath;
    request.interpretedProgram = TheApp().m_bInterpretedProgram;
    request.programPath = c.programCompiled;
    return request;
}

LoadRequest CPageLoad::FailedAgainRequest() const {
    LoadRequest request = Request();
    request.sarvikIds.clear();
    request.vqNumbers.clear();
    const auto& rows = m_progressRows.Rows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].state == VqState::Loaded || rows[r].state == VqState::Waiting) continue;
        request.sarvikIds << rows[r].sarvikId;
        request.vqNumbers << int(r) + 1;
    }
    request.vqCount = int(request.sarvikIds.size());
    request.batchSize = int(rows.size());
    return request;
}

void CPageLoad::RunLoad() {
    Run(Request());
}

void CPageLoad::Run(const LoadRequest& request) {
    CSetupContext* context = Context();
    if (!context) return;
    CInputHold hold(Sheet());
    m_btnLoadFailedAgain->setEnabled(false);
    m_progressRows.Start(request);
    ResetTable();
    TrackedLogView view(m_progress, m_progressRows, m_pacer.get());
    CLog log(&view);

    CCancelDlg* cancel = Sheet() ? Sheet()->m_pCancelDlg.get() : nullptr;
    LoadRunHooks hooks;
    hooks.clearCancel = [cancel] {
        if (cancel) cancel->m_bCancelled = false;
    };
    hooks.runStarting = [cancel] {
        if (!cancel) return;
        cancel->ShowModeless();
        cancel->SetStatusText(QStringLiteral("Beginning Loading..."));
    };
    hooks.runEnded = [this] {
        m_progressRows.OnRunEnded();
        if (Sheet()) Sheet()->DestroyCancelWindow();
    };
    hooks.cancelled = [cancel, context] {
        return cancel ? cancel->m_bCancelled : context->m_cancelRequested;
    };
    hooks.transferred = [this](std::uint64_t sent, std::uint64_t total) {
        m_progressRows.OnTransfer(sent, total);
    };
    hooks.vqStarting = [this](int vq) { m_progressRows.OnVqStarted(vq); };
    hooks.stepStarting = [this](int vq, const QString& step) { m_progressRows.OnStepStarted(vq, step); };
    hooks.vqEnded = [this](int vq, const VqRecord& record) { m_progressRows.OnVqEnded(vq, record); };
    m_lastRun = LoadRun(*context, request, log, hooks);
    // A run that stops before the first VQ ends here without the Cancel dialog too.
    if (Sheet()) Sheet()->DestroyCancelWindow();
    m_progressRows.Finish(m_lastRun);

    // The outcome list covers the batch: a run over part of it replaces the
    // entries of its own VQs, whose temporary devices are now this run's.
    const int batch = int(m_progressRows.Rows().size());
    if (request.vqNumbers.isEmpty() || m_outcomes.size() != batch) {
        m_outcomes.fill(1, batch);
        m_loadDevice.fill(-1, batch);
    }
    for (int i = 0; i < m_lastRun.outcomes.size(); ++i) {
        const int r = m_progressRows.RowOf(i);
        if (r < 0 || r >= batch) continue;
        m_outcomes[r] = m_lastRun.outcomes[i];
        m_loadDevice[r] = i;
    }
    const auto& rows = m_progressRows.Rows();
    m_btnLoadFailedAgain->setEnabled(std::any_of(rows.begin(), rows.end(), [](const VqProgress& v) {
        return v.state != VqState::Loaded && v.state != VqState::Waiting;
    }));
    // The first VQ that failed is selected: its whole outcome reads in the
    // details line at once, where the table's cell ends in an ellipsis.
    const auto failed = std::find_if(rows.begin(), rows.end(),
                                     [](const VqProgress& v) { return v.state == VqState::Failed; });
    if (failed != rows.end()) m_table->selectRow(int(failed - rows.begin()));
    ShowHeader();
    ShowDetails();
}

void CPageLoad::OnReload() {
    LogWrite(QStringLiteral("The Re-Load button is pressed."));
    RunLoad();
}

void CPageLoad::OnLoadFailedAgain() {
    const LoadRequest request = FailedAgainRequest();
    if (request.vqCount == 0) return;
    LogWrite(QStringLiteral("The Load Failed Again button is pressed."));
    Run(request);
}

void CPageLoad::OnLoadMore() {
    LogWrite(QStringLiteral("The Load More button is pressed."));
    MessageBox(
        QStringLiteral("Unplug the VQs that you've just loaded to, then plug in the new VQs to load and "
                       "press OK."),
        QString::fromLatin1(kWizardCaption), MsgIcon::Information);
    if (!Sheet()) return;
    Sheet()->m_pageBatch->RebuildFromDiscovery();
    Sheet()->SetWizardButtons(kWizBack | kWizNext);
    Sheet()->SetActivePage(kPageBatch);
}

void CPageLoad::OnWinkFailed() {
    const auto noneFailed = [] {
        MessageBox(QStringLiteral("No VQs failed."), QString::fromLatin1(kWizardCaption),
                   MsgIcon::Information);
    };
    if (m_outcomes.isEmpty()) {
        noneFailed();
        return;
    }
    bool any = false;
    // Each wink waits with events running.
    CInputHold hold(Sheet());
    const int count = int(m_outcomes.size());
    for (int i = 0; i < count; ++i) {
        if (m_outcomes[i] != 0) continue;
        any = true;
        const int device = i < m_loadDevice.size() ? m_loadDevice[i] : int(i);
        if (!Context() || device < 0) continue;
        try {
            Context()->WinkLoadDevice(device, [this, i] { FlashRow(i); });
        } catch (const ovx::Error& e) {
            // The unit could not be made to wink; say which and go on with the next.
            const QString id =
                std::size_t(i) < m_lastRun.vqs.size() ? m_lastRun.vqs[std::size_t(i)].sarvikId : QString();
            const WinkFailure why = e.code() == ovx::kErrDeviceNoAnswer ? WinkFailure::NoAnswer
                                    : e.code() == ovx::kErrNotBound     ? WinkFailure::NotBound
                                                                        : WinkFailure::Other;
            ErrorBox(WinkFailedMessage(i, count, id, why, QString::fromStdString(e.description())));
        }
    }
    if (!any) noneFailed();
}

void CPageLoad::SelectVqLines(int row) {
    const auto& rows = m_progressRows.Rows();
    if (row < 0 || row >= int(rows.size())) return;
    const VqProgress& vq = rows[std::size_t(row)];
    if (vq.state != VqState::Failed || vq.firstLine < 0) return;
    QTextDocument* doc = m_progress->document();
    const int last = (vq.endLine > vq.firstLine ? vq.endLine : m_progressRows.LinesShown()) - 1;
    const QTextBlock first = doc->findBlockByNumber(vq.firstLine);
    const QTextBlock end = doc->findBlockByNumber(std::max(last, vq.firstLine));
    if (!first.isValid() || !end.isValid()) return;
    // Anchored at the end, so that the box scrolls to the VQ's first line.
    QTextCursor c(doc);
    c.setPosition(end.position() + end.length() - 1);
    c.setPosition(first.position(), QTextCursor::KeepAnchor);
    m_progress->setTextCursor(c);
    m_progress->ensureCursorVisible();
    m_progress->setFocus();
}

namespace {
// The flash: highlighted, plain, highlighted, plain again.
constexpr int kFlashPhases = 4;
constexpr int kFlashPhaseMs = 250;
}  // namespace

void CPageLoad::HighlightRow(int row, bool on) {
    for (int col = 0; col < m_table->columnCount(); ++col) {
        QTableWidgetItem* item = m_table->item(row, col);
        if (!item) continue;
        item->setBackground(on ? palette().highlight() : QBrush());
        item->setForeground(on ? palette().highlightedText() : QBrush());
    }
}

bool CPageLoad::IsRowFlashing(int row) const {
    return std::find(m_flashing.begin(), m_flashing.end(), row) != m_flashing.end();
}

void CPageLoad::FlashRow(int row) {
    if (row < 0 || row >= m_table->rowCount() || IsRowFlashing(row)) return;
    m_flashing.push_back(row);
    m_table->scrollToItem(m_table->item(row, kColNumber));
    HighlightRow(row, true);
    for (int phase = 1; phase < kFlashPhases; ++phase)
        QTimer::singleShot(phase * kFlashPhaseMs, this, [this, row, phase] {
            if (row < m_table->rowCount()) HighlightRow(row, phase % 2 == 0);
        });
    QTimer::singleShot(kFlashPhases * kFlashPhaseMs, this, [this, row] {
        if (row < m_table->rowCount()) HighlightRow(row, false);
        m_flashing.erase(std::remove(m_flashing.begin(), m_flashing.end(), row), m_flashing.end());
    });
}

void CPageLoad::ResetTable() {
    m_table->setRowCount(int(m_progressRows.Rows().size()));
    for (int r = 0; r < m_table->rowCount(); ++r) ShowRow(r);
}

QProgressBar* CPageLoad::TransferBar(int row) const {
    return qobject_cast<QProgressBar*>(m_table->cellWidget(row, kColStep));
}

void CPageLoad::ShowRow(int r) {
    const auto& rows = m_progressRows.Rows();
    if (r < 0 || r >= int(rows.size())) return;
    m_pacer->Changing();
    if (r >= m_table->rowCount()) m_table->setRowCount(int(rows.size()));
    const VqProgress& vq = rows[std::size_t(r)];
    // Only what has changed: each change of a cell is a repaint of its row.
    const auto set = [this, r](int col, const QString& text, const QString& tip) {
        QTableWidgetItem* item = m_table->item(r, col);
        if (!item) {
            item = new QTableWidgetItem;
            m_table->setItem(r, col, item);
        } else if (item->text() == text && item->toolTip() == tip) {
            return false;
        }
        item->setText(text);
        item->setToolTip(tip);
        return true;
    };
    set(kColNumber, QString::number(r + 1), QString::number(r + 1));
    set(kColSarvikId, vq.sarvikId, vq.sarvikId);
    QString step;
    // Only while the VQ runs; a failure names its step in the outcome.
    if (vq.state == VqState::Running) step = m_progressRows.StepShown(vq);
    set(kColStep, step, step);
    // While the step's data goes out the cell is a bar with the step's name
    // and the share done; it is taken away when no transfer runs.
    QProgressBar* bar = TransferBar(r);
    if (vq.state == VqState::Running && vq.total > 0) {
        if (!bar) {
            bar = new QProgressBar;
            bar->setRange(0, 100);
            bar->setAlignment(Qt::AlignCenter);
            m_table->setCellWidget(r, kColStep, bar);
        }
        bar->setFormat(step + QStringLiteral(" %p%"));
        bar->setValue(CLoadProgress::TransferPercent(vq));
        bar->setToolTip(QStringLiteral("%1 of %2 bytes").arg(vq.sent).arg(vq.total));
    } else if (bar) {
        // Deleted later by the table; hidden now, since the run's own event
        // pumping does not get to that deletion before the run ends.
        bar->hide();
        m_table->removeCellWidget(r, kColStep);
    }
    const QString took = m_progressRows.TimeText(vq);
    set(kColTime, took, took);
    set(kColOutcome, CLoadProgress::OutcomeText(vq), CLoadProgress::OutcomeToolTip(vq));
    ShowHeader();
    if (m_table->currentRow() == r) ShowDetails();
}

void CPageLoad::ShowHeader() {
    const QString text = m_progressRows.HeaderText();
    if (m_header->text() != text) m_header->setText(text);
}

void CPageLoad::ShowDetails() {
    const auto& rows = m_progressRows.Rows();
    const QList<QTableWidgetItem*> selected = m_table->selectedItems();
    const int r = selected.isEmpty() ? -1 : selected.first()->row();
    QString text;
    if (r >= 0 && r < int(rows.size())) {
        const VqProgress& vq = rows[std::size_t(r)];
        QString whole = CLoadProgress::OutcomeText(vq);
        if (!vq.note.isEmpty()) whole += QStringLiteral(": ") + CLoadProgress::OutcomeToolTip(vq);
        whole.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text = QStringLiteral("VQ #%1 (%2): %3").arg(r + 1).arg(vq.sarvikId, whole);
    }
    if (m_details->text() != text) m_details->setText(text);
}
