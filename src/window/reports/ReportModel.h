#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <QVector>

// The rows of a report-style list view: each row has a text and sub-items 1 to 6,
// whatever columns are defined, so a hidden table can carry every sub-item.
class ReportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kCells = 7; // text + six sub-items
    using Row = QVector<QString>;

    struct Column {
        QString caption;
        int widthTwips;
        Qt::Alignment alignment;
    };

    explicit ReportModel(QObject *parent = nullptr);

    void clearRows();
    void clearColumns();
    void addColumn(const QString &caption, int widthTwips, Qt::Alignment alignment = Qt::AlignLeft);
    int addRow(const QString &text); // returns the new row's 0-based index
    void setSubItem(int row, int n, const QString &text);
    void appendToSubItem(int row, int n, const QString &text);
    QString subItem(int row, int n) const; // n = 0 is the row text
    QString text(int row) const { return subItem(row, 0); }
    int count() const { return m_rows.size(); }
    const QVector<Column> &columns() const { return m_columns; }
    const QVector<Row> &rows() const { return m_rows; }
    // Replaces every row in one reset; for filling tens of thousands of rows.
    void setRows(QVector<Row> rows);
    // Appends the rows in one insertion and empties the vector.
    void appendRows(QVector<Row> &rows);
    void reserve(int n) { m_rows.reserve(n); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVector<Column> m_columns;
    QVector<Row> m_rows;
};
