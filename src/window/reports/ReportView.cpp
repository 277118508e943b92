/*
 * Sets up a read-only table view with row selection, for a `ReportModel`. It sizes every column
 * from the model's widths in twips. Attaching a model connects its column insertions and resets to
 * `applyColumnWidths`, so the widths are set again whenever the columns or the whole row set
 * change. With fitting on, a column is widened to its header hint and to the widest of the model's
 * longest texts, plus a cell margin.
 */
#include "window/reports/ReportView.h"

#include "window/reports/ReportModel.h"

#include <QHeaderView>
#include <QFontMetrics>
#include <QStyle>

namespace {
// The number of the longest texts measured per column, so that a slightly shorter text with wider
// glyphs is still seen.
constexpr int kMeasuredTexts = 32;
} // namespace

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
    // Each row is the font height plus 6 pixels, and with the `Fixed` mode rows are never measured
    // one by one.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
}

void ReportView::setReportModel(ReportModel *model)
{
    // The old model's signals are dropped so that it no longer resizes this view's columns.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    setModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::columnsInserted, this, &ReportView::applyColumnWidths);
        connect(model, &QAbstractItemModel::modelReset, this, &ReportView::applyColumnWidths);
    }
    // The widths are set at once, without waiting for a model signal.
    applyColumnWidths();
}

void ReportView::applyColumnWidths()
{
    if (!m_model)
        return;
    const auto &cols = m_model->columns();
    // The room a cell takes beside its text.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
    const QFontMetrics metrics = fontMetrics();
    for (int i = 0; i < cols.size(); ++i) {
        // For example, 1500 twips gives (1500 + 7) / 15 = 100 pixels, and this stays the least
        // width.
        int width = twipsToPixels(cols[i].widthTwips);
        if (m_fitTexts) {
            width = qMax(width, horizontalHeader()->sectionSizeHint(i));
            // Proportional glyphs differ in width, so a few texts slightly shorter than the
            // longest are measured too; the model finds them without building every text.
            int texts = 0;
            for (const QString &t : m_model->longestTexts(i, kMeasuredTexts))
                texts = qMax(texts, metrics.horizontalAdvance(t));
            // `texts` stays 0 when the column has no rows or only empty texts, and then only the
            // header and the given width count.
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
