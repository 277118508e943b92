#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// The rows of a report-style list view: each row has a text and sub-items 1 to 6,
// whatever columns are defined, so a hidden table can carry every sub-item.
//
// A run's table holds a row per entry, a million of them and more, so rows are kept compact:
// the two file names as strings (shared with the list's own), a number as a number, and the
// other cells (folders, messages: few distinct texts) as indexes into a table of their texts.
// Cell texts are built when a view asks for them. Copies of a model's rows (`shareRows`) share
// them until either side changes.
class ReportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kCells = 7; // text + six sub-items
    using Row = QVector<QString>;

    // A result row of a run or a preview: its number and the entry's names.
    struct Result {
        qint64 number = 0;
        QString folder, name, destFolder, destName, message;
    };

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
    Row row(int r) const; // every cell of a row
    int count() const { return m_count; }
    const QVector<Column> &columns() const { return m_columns; }
    // Replaces every row in one reset; for filling tens of thousands of rows.
    void setRows(QVector<Row> rows);
    // Appends the rows in one insertion and empties the vector.
    void appendRows(QVector<Row> &rows);
    void appendResults(QVector<Result> &rows);
    void reserve(int n) { m_rows.reserve(n); }
    // Shows the first `count` rows of another model, in one reset, sharing its storage; with
    // `blankLastCell` the hidden seventh cell shows empty.
    void shareRows(const ReportModel &from, int count, bool blankLastCell);

    // The longest texts (by characters) of a column, at most about `most` of them, for
    // measuring the widest without building every row's text.
    QStringList longestTexts(int column, int most) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // Cells 0, 1, 3, 5, 6 by slot: a text's index in m_texts, or for cell 0 a number with kNumber.
    static constexpr quint32 kNumber = 0x80000000u;
    struct Stored {
        QString name, destName; // cells 2 and 4
        quint32 ids[5] = {0, 0, 0, 0, 0};
    };
    static int slotOf(int n) { return n == 0 ? 0 : n == 1 ? 1 : n == 3 ? 2 : n == 5 ? 3 : 4; }
    quint32 intern(const QString &text, int slot);
    quint32 firstCell(const QString &text); // cell 0: a plain number is kept as one
    QString cellText(const Stored &s, int n) const;
    void storeCell(Stored &s, int n, const QString &text);
    Stored stored(const Row &r);
    Stored stored(Result &r);
    template <typename R> void appendStored(QVector<R> &rows);

    QVector<Column> m_columns;
    QVector<Stored> m_rows;
    int m_count = 0;            // rows shown: all, or fewer when sharing another model's
    bool m_blankLastCell = false;
    QVector<QString> m_texts;   // interned texts; index 0 is the empty text
    QHash<QString, quint32> m_ids;
    quint32 m_lastId[5] = {0, 0, 0, 0, 0}; // the last text interned per slot, tried first
};
