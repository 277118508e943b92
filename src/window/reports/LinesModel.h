#pragma once
#include <QAbstractListModel>
#include <QByteArray>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <vector>

// Lines a list view shows that only ever grow, such as a run's log: new lines are added in
// one insertion behind the others, so the view and the accessibility bus hear of the new
// lines alone, however long the list has grown.
//
// A run of a million entries logs two million lines, so they are kept as UTF-8 in blocks of
// text, not as a string each; a line's string is made when a view asks for it.
class LinesModel : public QAbstractListModel {
public:
    explicit LinesModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void append(const QStringList &lines)
    {
        if (lines.isEmpty())
            return;
        beginInsertRows(QModelIndex(), int(m_lines.size()), int(m_lines.size() + lines.size() - 1));
        for (const QString &line : lines)
            store(line);
        endInsertRows();
    }
    void setStringList(const QStringList &lines)
    {
        beginResetModel();
        m_lines = QVector<Line>();
        m_blocks = std::vector<QByteArray>();
        m_odd = QStringList();
        for (const QString &line : lines)
            store(line);
        endResetModel();
    }
    QStringList stringList() const
    {
        QStringList out;
        out.reserve(m_lines.size());
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            out.append(line(i));
        return out;
    }
    QString line(qsizetype i) const
    {
        const Line &l = m_lines.at(i);
        if (l.size == kOdd)
            return m_odd.at(l.offset);
        return QString::fromUtf8(m_blocks[l.block].constData() + l.offset, qsizetype(l.size));
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_lines.size());
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= m_lines.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return QVariant();
        return line(index.row());
    }

private:
    static constexpr qsizetype kBlock = 1 << 20;
    static constexpr quint32 kOdd = 0xffffffffu; // the line is in m_odd
    struct Line {
        quint32 block, offset, size;
    };
    void store(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // A lone surrogate does not survive UTF-8: such a line is kept as it is.
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); })
            && QString::fromUtf8(utf8) != text) {
            m_lines.append({0, quint32(m_odd.size()), kOdd});
            m_odd.append(text);
            return;
        }
        // A line stays within one block; a block is never grown past its size, so no block is
        // ever copied to make room.
        if (m_blocks.empty() || m_blocks.back().size() + utf8.size() > m_blocks.back().capacity()) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(qMax(kBlock, utf8.size()));
        }
        QByteArray &block = m_blocks.back();
        m_lines.append({quint32(m_blocks.size() - 1), quint32(block.size()), quint32(utf8.size())});
        block.append(utf8);
    }

    QVector<Line> m_lines;
    std::vector<QByteArray> m_blocks;
    QStringList m_odd;
};
