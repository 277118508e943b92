#include "window/reports/ReportView.h"

#include "window/reports/ReportModel.h"
#include "window/common/WideText.h"

#include <QHeaderView>
#include <QStyle>

ReportView::ReportView(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(false);
    setAlternatingRowColors(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
}

void ReportView::setReportModel(ReportModel *model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    setModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::columnsInserted, this, &ReportView::applyColumnWidths);
        connect(model, &QAbstractItemModel::modelReset, this, &ReportView::applyColumnWidths);
    }
    applyColumnWidths();
}

void ReportView::applyColumnWidths()
{
    if (!m_model)
        return;
    const auto &cols = m_model->columns();
    const auto &rows = m_model->rows();
    // The room a cell takes beside its text.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
    for (int i = 0; i < cols.size(); ++i) {
        int width = twipsToPixels(cols[i].widthTwips);
        if (m_fitTexts) {
            width = qMax(width, horizontalHeader()->sectionSizeHint(i));
            const int texts = WidestTextWidth(fontMetrics(), int(rows.size()),
                                              [&rows, i](int row) { return rows[row].value(i); });
            if (texts > 0)
                width = qMax(width, texts + margin);
        }
        setColumnWidth(i, width);
    }
}

void ReportView::setColumnsFitTexts(bool on)
{
    m_fitTexts = on;
    applyColumnWidths();
}
