#pragma once
#include <QAbstractListModel>
#include <QStringList>

// Lines a list view shows that only ever grow, such as a run's log: new lines are added in
// one insertion behind the others, so the view and the accessibility bus hear of the new
// lines alone, however long the list has grown.
class LinesModel : public QAbstractListModel {
public:
    explicit LinesModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void append(const QStringList &lines)
    {
        if (lines.isEmpty())
            return;
        beginInsertRows(QModelIndex(), int(m_lines.size()), int(m_lines.size() + lines.size() - 1));
        m_lines.append(lines);
        endInsertRows();
    }
    void setStringList(const QStringList &lines)
    {
        beginResetModel();
        m_lines = lines;
        endResetModel();
    }
    const QStringList &stringList() const { return m_lines; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_lines.size());
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= m_lines.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return QVariant();
        return m_lines.at(index.row());
    }

private:
    QStringList m_lines;
};
