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
        // Any change of rows or texts means measuring again, once, when the size is next asked.
        const auto stale = [this] { m_stale = true; };
        connect(model, &QAbstractItemModel::rowsInserted, this, stale);
        connect(model, &QAbstractItemModel::rowsRemoved, this, stale);
        connect(model, &QAbstractItemModel::dataChanged, this, stale);
        connect(model, &QAbstractItemModel::modelReset, this, stale);
        connect(model, &QAbstractItemModel::layoutChanged, this, stale);
        m_stale = true;
    }
    if (m_stale || column != m_column || font != m_font) {
        m_widest = WidestTextWidth(metrics, model->rowCount(), [model, column](int row) {
            return model->index(row, column).data(Qt::DisplayRole).toString();
        });
        m_column = column;
        m_font = font;
        m_stale = false;
    }
    return m_widest;
}
