#pragma once
#include <QTableView>

class ReportModel;

// A report-style grid over a ReportModel: column widths in twips (15 to a pixel),
// fixed row heights so tens of thousands of rows stay fast.
class ReportView : public QTableView {
    Q_OBJECT
public:
    explicit ReportView(QWidget *parent = nullptr);
    void setReportModel(ReportModel *model);
    ReportModel *reportModel() const { return m_model; }
    // Applies the model's column widths; called when columns or rows change.
    void applyColumnWidths();
    // Widens a column whose caption or texts do not fit its given width, so nothing is cut
    // while a maximised window has room to spare; the given width stays the least.
    void setColumnsFitTexts(bool on);

private:
    ReportModel *m_model = nullptr;
    bool m_fitTexts = false;
};

constexpr int twipsToPixels(int twips) { return (twips + 7) / 15; }
