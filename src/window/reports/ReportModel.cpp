/*
 * Keeps the rows of a report-style table in a compact form and builds each cell's text only when
 * `subItem` or a view asks for it. Cells 2 and 4 are stored as strings, and cell 0 as a number
 * tagged with `kNumber` where it can be. The other cells are stored as indexes into `m_texts`,
 * interned through `m_ids` with a last-used cache per slot. Rows come in through `addRow`, through
 * `appendRows` and `appendResults` as one insertion, or through `setRows` as one reset.
 * `shareRows` copies another model's storage and shows only its first `count` rows, so `m_count`
 * can be less than `m_rows.size()`. Every append therefore truncates `m_rows` to `m_count` first.
 */
#include "window/reports/ReportModel.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <vector>

ReportModel::ReportModel(QObject *parent) : QAbstractTableModel(parent)
{
    // Index 0 holds the empty text, so id 0 means an empty cell. `intern` returns it for empty
    // text without a lookup.
    m_texts.append(QString());
}

void ReportModel::clearRows()
{
    // A model that is already empty skips the reset, so attached views get no needless reset.
    if (m_rows.isEmpty() && m_count == 0 && m_texts.size() == 1)
        return;
    beginResetModel();
    // Released, not kept for the next fill: a million rows are worth giving back.
    m_rows = QVector<Stored>();
    m_count = 0;
    m_blankLastCell = false;
    m_texts = QVector<QString>{QString()};
    m_ids = QHash<QString, quint32>();
    // The per-slot cache is cleared because its ids point into the text table that was just
    // dropped.
    std::fill(std::begin(m_lastId), std::end(m_lastId), 0u);
    endResetModel();
}

void ReportModel::clearColumns()
{
    beginResetModel();
    m_columns.clear();
    endResetModel();
}

void ReportModel::addColumn(const QString &caption, int widthTwips, Qt::Alignment alignment)
{
    const int at = m_columns.size();
    beginInsertColumns(QModelIndex(), at, at);
    m_columns.append({caption, widthTwips, alignment});
    endInsertColumns();
}

// First it tries the slot's last id, then the hash. A text not yet seen gets the next index of
// `m_texts`. For example, with the table {"", "C:\a"}, interning "C:\b" appends it and returns 2.
quint32 ReportModel::intern(const QString &text, int slot)
{
    if (text.isEmpty())
        return 0;
    // Rows come folder by folder: most texts are the one the row before had.
    const quint32 last = m_lastId[slot];
    // `last != 0` skips the cache when the slot has no last text yet, because index 0 is the empty
    // text already handled above.
    if (last != 0 && m_texts[last] == text)
        return last;
    auto it = m_ids.constFind(text);
    quint32 id;
    if (it != m_ids.cend()) {
        id = *it;
    } else {
        id = quint32(m_texts.size());
        m_texts.append(text);
        m_ids.insert(text, id);
    }
    m_lastId[slot] = id;
    return id;
}

// "0", "042" or a ten-digit string would not come back unchanged from `QString::number`, so they
// are interned as text. Nine digits keep the value at most 999,999,999, below `kNumber`, so the
// tag bit stays free. For example, "42" is stored as 42 | kNumber.
quint32 ReportModel::firstCell(const QString &text)
{
    // A plain decimal of up to nine digits, with no leading zero, gives the same text back.
    const qsizetype n = text.size();
    if (n >= 1 && n <= 9 && text[0] != QLatin1Char('0')) {
        quint32 value = 0;
        bool digits = true;
        for (QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                digits = false;
                break;
            }
            value = value * 10 + quint32(c.unicode() - '0');
        }
        if (digits)
            return value | kNumber;
    }
    return intern(text, 0);
}

// Cells 1, 3, 5 and 6 go through `slotOf` to ids 1 to 4. Cell 0 is either a tagged number or a
// text id.
QString ReportModel::cellText(const Stored &s, int n) const
{
    switch (n) {
    case 2:
        return s.name;
    case 4:
        return s.destName;
    case 0:
        if (s.ids[0] & kNumber)
            return QString::number(s.ids[0] & ~kNumber);
        return m_texts[s.ids[0]];
    default:
        return m_texts[s.ids[slotOf(n)]];
    }
}

void ReportModel::storeCell(Stored &s, int n, const QString &text)
{
    if (n == 2)
        s.name = text;
    else if (n == 4)
        s.destName = text;
    else if (n == 0)
        s.ids[0] = firstCell(text);
    else
        s.ids[slotOf(n)] = intern(text, slotOf(n));
}

ReportModel::Stored ReportModel::stored(const Row &r)
{
    Stored s;
    // Cells past the end of a short row stay empty (id 0 or empty strings). Cells past `kCells`
    // are ignored.
    for (int n = 0; n < kCells && n < r.size(); ++n)
        storeCell(s, n, r[n]);
    return s;
}

ReportModel::Stored ReportModel::stored(Result &r)
{
    Stored s;
    // Only 1 to 2^31-1 fits directly under the tag. Zero and negatives go through `firstCell` as
    // text, so 0 and -3 are interned as "0" and "-3".
    if (r.number > 0 && r.number < qint64(kNumber))
        s.ids[0] = quint32(r.number) | kNumber;
    else
        s.ids[0] = firstCell(QString::number(r.number));
    s.ids[1] = intern(r.folder, 1);
    s.name = std::move(r.name);
    s.ids[2] = intern(r.destFolder, 2);
    // An unchanged name shares the source name's text.
    s.destName = r.destName == s.name ? s.name : std::move(r.destName);
    s.ids[3] = intern(r.message, 3);
    return s;
}

int ReportModel::addRow(const QString &text)
{
    const int at = m_count;
    beginInsertRows(QModelIndex(), at, at);
    Stored s;
    s.ids[0] = firstCell(text);
    // Dropping rows past `m_count`, which a `shareRows` copy kept hidden, puts the new row at
    // index `m_count`, matching `beginInsertRows`.
    m_rows.resize(at);
    m_rows.append(std::move(s));
    m_count = int(m_rows.size());
    endInsertRows();
    return at;
}

// A cell with no column is still stored, but no view shows it, so `dataChanged` is emitted only
// for a defined column.
void ReportModel::setSubItem(int row, int n, const QString &text)
{
    if (row < 0 || row >= m_count || n < 0 || n >= kCells)
        return;
    storeCell(m_rows[row], n, text);
    if (n < m_columns.size()) {
        const QModelIndex i = index(row, n);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
}

void ReportModel::appendToSubItem(int row, int n, const QString &text)
{
    if (row < 0 || row >= m_count || n < 0 || n >= kCells)
        return;
    // The current text is read through `subItem`, so with `m_blankLastCell` the last cell is
    // appended to from empty.
    setSubItem(row, n, subItem(row, n) + text);
}

QString ReportModel::subItem(int row, int n) const
{
    if (row < 0 || row >= m_count || n < 0 || n >= kCells)
        return QString();
    // While showing another model's rows with a blank last cell, cell 6 reads empty whatever is
    // stored.
    if (n == kCells - 1 && m_blankLastCell)
        return QString();
    return cellText(m_rows[row], n);
}

ReportModel::Row ReportModel::row(int r) const
{
    Row cells(kCells);
    for (int n = 0; n < kCells; ++n)
        cells[n] = subItem(r, n);
    return cells;
}

// The whole batch is announced in one `beginInsertRows`. The vector is then cleared, and for
// `Result` rows the names have already been moved out by `stored`.
template <typename R> void ReportModel::appendStored(QVector<R> &rows)
{
    if (rows.isEmpty())
        return;
    const int at = m_count;
    beginInsertRows(QModelIndex(), at, at + int(rows.size()) - 1);
    m_rows.resize(at);
    for (R &r : rows)
        m_rows.append(stored(r));
    m_count = int(m_rows.size());
    endInsertRows();
    rows.clear();
}

void ReportModel::appendRows(QVector<Row> &rows) { appendStored(rows); }

void ReportModel::appendResults(QVector<Result> &rows) { appendStored(rows); }

void ReportModel::setRows(QVector<Row> rows)
{
    beginResetModel();
    m_rows = QVector<Stored>();
    m_texts = QVector<QString>{QString()};
    m_ids = QHash<QString, quint32>();
    std::fill(std::begin(m_lastId), std::end(m_lastId), 0u);
    m_blankLastCell = false;
    m_rows.reserve(rows.size());
    for (const Row &r : rows)
        m_rows.append(stored(r));
    // The input is freed before the reset ends, so the two row sets are not both held longer than
    // needed.
    rows = QVector<Row>();
    m_count = int(m_rows.size());
    endResetModel();
}

// The vectors and the hash are assigned as Qt implicitly shared containers. `count` is clamped: 50
// against 30 rows gives 30, and -1 gives 0. A blank last cell is kept if either model has one.
void ReportModel::shareRows(const ReportModel &from, int count, bool blankLastCell)
{
    beginResetModel();
    m_rows = from.m_rows;
    m_texts = from.m_texts;
    m_ids = from.m_ids;
    std::copy(std::begin(from.m_lastId), std::end(from.m_lastId), std::begin(m_lastId));
    m_count = std::clamp(count, 0, from.m_count);
    m_blankLastCell = blankLastCell || from.m_blankLastCell;
    endResetModel();
}

// Name columns are scanned by row. Text columns are scanned by distinct id, so a folder shown by a
// million rows is measured once. Column 0 can return up to `most` numbers and `most` texts.
QStringList ReportModel::longestTexts(int column, int most) const
{
    QStringList out;
    if (column < 0 || column >= kCells || m_count == 0 || most <= 0 || (column == kCells - 1 && m_blankLastCell))
        return out;
    const Stored *rows = m_rows.constData();
    const int count = m_count;
    if (column == 2 || column == 4) {
        // The longest few by characters, shortest of them on top.
        using Entry = std::pair<qsizetype, int>;
        // The min-heap holds (length, row) pairs with the shortest kept pair on top. With most = 2
        // and lengths 5, 9, 3, 7, it keeps {5, 9}, skips 3, and then 7 replaces 5, giving {7, 9},
        // read out as 7 then 9.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> longest;
        for (int i = 0; i < count; ++i) {
            const qsizetype length = (column == 2 ? rows[i].name : rows[i].destName).size();
            if (int(longest.size()) < most)
                longest.emplace(length, i);
            else if (length > longest.top().first) {
                longest.pop();
                longest.emplace(length, i);
            }
        }
        for (; !longest.empty(); longest.pop())
            out.append(cellText(rows[longest.top().second], column));
        return out;
    }
    // Texts by index: each text in use once, however many rows show it; numbers: the largest.
    const int slot = slotOf(column);
    // One flag per text id. Id 0 may be flagged by empty cells, but the collecting loop starts at
    // 1.
    std::vector<char> used(size_t(m_texts.size()), 0);
    std::priority_queue<quint32, std::vector<quint32>, std::greater<quint32>> largest;
    for (int i = 0; i < count; ++i) {
        const quint32 id = rows[i].ids[slot];
        if (id & kNumber) {
            const quint32 value = id & ~kNumber;
            if (int(largest.size()) < most)
                largest.push(value);
            else if (value > largest.top()) {
                largest.pop();
                largest.push(value);
            }
        } else {
            used[id] = 1;
        }
    }
    for (; !largest.empty(); largest.pop())
        out.append(QString::number(largest.top()));
    std::vector<quint32> ids;
    for (quint32 id = 1; id < used.size(); ++id)
        if (used[id])
            ids.push_back(id);
    if (int(ids.size()) > most) {
        // Only a partial order is needed: the `most` longest ids end up in front, in no set order,
        // and the rest are cut off.
        std::nth_element(ids.begin(), ids.begin() + most, ids.end(), [this](quint32 a, quint32 b) {
            return m_texts[a].size() > m_texts[b].size();
        });
        ids.resize(size_t(most));
    }
    for (quint32 id : ids)
        out.append(m_texts[id]);
    return out;
}

int ReportModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : m_count;
}

int ReportModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns.size();
}

QVariant ReportModel::data(const QModelIndex &index, int role) const
{
    // Cells past the defined columns are stored but never shown here.
    if (!index.isValid() || index.row() >= m_count || index.column() >= m_columns.size())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return subItem(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant(int(m_columns[index.column()].alignment | Qt::AlignVCenter));
    return QVariant();
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers, and sections outside the columns, fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns[section].caption;
    if (role == Qt::TextAlignmentRole)
        return QVariant(int(m_columns[section].alignment | Qt::AlignVCenter));
    return QVariant();
}
