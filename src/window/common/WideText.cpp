#include "window/common/WideText.h"

#include <QAbstractItemModel>
#include <QFontMetrics>

#include <algorithm>
#include <functional>
#include <queue>
#include <vector>

namespace {
// Proportional glyphs differ in width, so a few texts slightly shorter than the longest
// are measured too.
constexpr int kMeasured = 32;
} // namespace

int WidestTextWidth(const QFontMetrics &metrics, int count, const std::function<QString(int)> &textAt)
{
    // The kMeasured longest texts, shortest of them on top.
    using Entry = std::pair<qsizetype, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> longest;
    for (int i = 0; i < count; ++i) {
        const qsizetype length = textAt(i).size();
        if (int(longest.size()) < kMeasured) {
            longest.emplace(length, i);
        } else if (length > longest.top().first) {
            longest.pop();
            longest.emplace(length, i);
        }
    }
    int widest = 0;
    for (; !longest.empty(); longest.pop())
        widest = std::max(widest, metrics.horizontalAdvance(textAt(longest.top().second)));
    return widest;
}

WideTextDelegate::WideTextDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QSize WideTextDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (!index.isValid())
        return size;
    const int own = option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    const int most = widest(index.model(), index.column(), option.fontMetrics, option.font);
    if (most > own)
        size.rwidth() += most - own;
    return size;
}

int WideTextDelegate::widest(const QAbstractItemModel *model, int column, const QFontMetrics &metrics,
                             const QFont &font) const
{
    if (model != m_model) {
        if (m_model)
            disconnect(m_model, nullptr, this, nullptr);
        m_model = model;
        // Rows added or changed are measured alone; a whole new list is measured again, once,
        // when the size is next asked.
        const auto stale = [this] {
            m_stale = true;
            m_pendingFirst = -1;
        };
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { measureRows(first, last); });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to) { measureRows(from.row(), to.row()); });
        // Rows going can only narrow the widest: the width stays until the list is down to half
        // of what was measured, so a list emptied a block at a time (a run) is measured a few
        // times in all, not at every block.
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            if (m_pendingFirst >= 0 || (m_model && m_model->rowCount() * 2 <= m_measuredRows))
                m_stale = true;
        });
        connect(model, &QAbstractItemModel::modelReset, this, stale);
        connect(model, &QAbstractItemModel::layoutChanged, this, stale);
        m_stale = true;
    }
    if (m_stale || column != m_column || font != m_font) {
        const int rows = model->rowCount();
        m_widest = WidestTextWidth(metrics, rows, [model, column](int row) {
            return model->index(row, column).data(Qt::DisplayRole).toString();
        });
        m_column = column;
        m_font = font;
        m_measuredRows = rows;
        m_stale = false;
        m_pendingFirst = -1;
    } else if (m_pendingFirst >= 0) {
        const int first = m_pendingFirst, last = std::min(m_pendingLast, model->rowCount() - 1);
        m_pendingFirst = -1;
        if (last >= first)
            m_widest = std::max(m_widest, WidestTextWidth(metrics, last - first + 1, [model, column, first](int k) {
                                    return model->index(first + k, column).data(Qt::DisplayRole).toString();
                                }));
    }
    return m_widest;
}

void WideTextDelegate::measureRows(int first, int last) const
{
    // Measured when the size is next asked: a row inserted empty and then given its text is
    // measured once.
    if (m_stale)
        return;
    if (m_pendingFirst < 0) {
        m_pendingFirst = first;
        m_pendingLast = last;
    } else {
        m_pendingFirst = std::min(m_pendingFirst, first);
        m_pendingLast = std::max(m_pendingLast, last);
    }
}
