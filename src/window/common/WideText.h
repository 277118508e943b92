#pragma once
#include <QFont>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemModel;
class QFontMetrics;

// The width of the widest of count texts in the given font. Measuring each of tens of
// thousands of texts costs too much, so only the longest few (by characters) are measured.
int WidestTextWidth(const QFontMetrics &metrics, int count, const std::function<QString(int)> &textAt);

// For lists with uniform item sizes, whose rows all take the size of one sample row: that
// size gets the width of the widest text, so long entries scroll sideways instead of being cut.
class WideTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit WideTextDelegate(QObject *parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int widest(const QAbstractItemModel *model, int column, const QFontMetrics &metrics, const QFont &font) const;
    void measureRows(int first, int last) const;

    mutable QPointer<const QAbstractItemModel> m_model;
    mutable int m_column = -1;
    mutable QFont m_font;
    mutable int m_widest = 0;
    mutable bool m_stale = true;
    mutable int m_measuredRows = 0; // rows at the last measure of the whole list
    mutable int m_pendingFirst = -1, m_pendingLast = -1; // rows added or changed since
};
