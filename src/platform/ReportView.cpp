/*
 * A read-only table view that selects whole rows and sizes its columns from the ReportModel's
 * widths in twips. setReportModel rewires the model's signals, so the widths are applied again
 * after columns are inserted or the model resets.
 */
#include "platform/ReportView.h"

#include "platform/ReportModel.h"

#include <QHeaderView>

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
    // Rows are fixed at font height plus 6 pixels rather than fitted to their content.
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
    for (int i = 0; i < cols.size(); ++i)
        setColumnWidth(i, twipsToPixels(cols[i].widthTwips));
}
