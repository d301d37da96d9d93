// Page 8: the load run, its progress and a table of the VQs as they go.
#pragma once

#include <QVector>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/SysColorDialog.h"
#include "load/LoadProgress.h"
#include "load/LoadRun.h"

class CPaintPacer;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

class CPageLoad : public CSysColorPropertyPage {
    Q_OBJECT
public:
    CPageLoad();
    ~CPageLoad() override;

    bool OnSetActive() override;
    bool OnKillActive() override;

    // Loads every VQ of the batch list, one after the other.
    void RunLoad();
    void OnReload();
    // Loads again, in their order, the VQs of the table that the last runs
    // did not load (failed, cancelled or not reached); the others keep
    // their rows.
    void OnLoadFailedAgain();
    void OnLoadMore();
    void OnWinkFailed();
    // Selects the log lines of the table's row (a VQ of the last run).
    void SelectVqLines(int row);
    // Highlights the table's row for a moment, blinking: the VQ that winked.
    void FlashRow(int row);
    bool IsRowFlashing(int row) const;

    // The request the page makes of the choices on the earlier pages.
    LoadRequest Request() const;
    // The same request for only the VQs the table shows as not loaded, by
    // their number in the batch.
    LoadRequest FailedAgainRequest() const;

    // The table's columns. While a step's data goes to the VQ, its Step cell
    // is a bar that fills.
    enum Column { kColNumber, kColSarvikId, kColStep, kColTime, kColOutcome, kColumns };

    // The posted start of a run (WM_USER+4).
    static constexpr int kStartLoadEvent = 1028;

    QVector<std::int32_t> m_outcomes;  // per VQ of the batch, after the last run: 1 ok, 0 failed
    QVector<int> m_loadDevice;         // per VQ of the batch: its temporary device, -1 for none
    LoadRunResult m_lastRun;
    CLoadProgress m_progressRows;
    QPlainTextEdit* m_progress;    // 1043
    QLabel* m_header;              // the batch's progress, above the table
    QTableWidget* m_table;         // one row per VQ
    QLabel* m_details;             // the selected row's whole outcome, under the table
    QPushButton* m_btnWinkFailed;  // 1011
    QPushButton* m_btnLoadMore;    // 1015
    QPushButton* m_btnReload;      // 1016
    QPushButton* m_btnLoadFailedAgain;

protected:
    bool event(QEvent* e) override;

private:
    void Run(const LoadRequest& request);
    void ShowRow(int row);
    void ShowDetails();
    void ShowHeader();
    void ResetTable();
    QProgressBar* TransferBar(int row) const;
    void HighlightRow(int row, bool on);

    std::vector<int> m_flashing;  // rows whose flash runs

    std::unique_ptr<CPaintPacer> m_pacer;  // the log and the table
};
