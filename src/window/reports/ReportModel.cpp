#include "window/reports/ReportModel.h"

ReportModel::ReportModel(QObject *parent) : QAbstractTableModel(parent) {}

void ReportModel::clearRows()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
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

int ReportModel::addRow(const QString &text)
{
    const int at = m_rows.size();
    beginInsertRows(QModelIndex(), at, at);
    Row row(kCells);
    row[0] = text;
    m_rows.append(std::move(row));
    endInsertRows();
    return at;
}

void ReportModel::setSubItem(int row, int n, const QString &text)
{
    if (row < 0 || row >= m_rows.size() || n < 0 || n >= kCells)
        return;
    m_rows[row][n] = text;
    if (n < m_columns.size()) {
        const QModelIndex i = index(row, n);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
}

void ReportModel::appendToSubItem(int row, int n, const QString &text)
{
    if (row < 0 || row >= m_rows.size() || n < 0 || n >= kCells)
        return;
    setSubItem(row, n, m_rows[row][n] + text);
}

QString ReportModel::subItem(int row, int n) const
{
    if (row < 0 || row >= m_rows.size() || n < 0 || n >= kCells)
        return QString();
    return m_rows[row][n];
}

void ReportModel::appendRows(QVector<Row> &rows)
{
    if (rows.isEmpty())
        return;
    const int at = m_rows.size();
    beginInsertRows(QModelIndex(), at, at + rows.size() - 1);
    for (Row &r : rows) {
        r.resize(kCells);
        m_rows.append(std::move(r));
    }
    endInsertRows();
    rows.clear();
}

void ReportModel::setRows(QVector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    for (Row &r : m_rows)
        r.resize(kCells);
    endResetModel();
}

int ReportModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int ReportModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns.size();
}

QVariant ReportModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_rows[index.row()][index.column()];
    if (role == Qt::TextAlignmentRole)
        return QVariant(int(m_columns[index.column()].alignment | Qt::AlignVCenter));
    return QVariant();
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns[section].caption;
    if (role == Qt::TextAlignmentRole)
        return QVariant(int(m_columns[section].alignment | Qt::AlignVCenter));
    return QVariant();
}
