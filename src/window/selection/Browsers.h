#pragma once
#include <QComboBox>
#include <QListView>
#include <QStringList>
#include <QTreeWidget>
#include <QVector>

class QMimeData;
class QStringListModel;

// Joins a folder ("c:\" or "c:\a") and a name with one backslash.
QString JoinFolderAndName(const QString &folder, const QString &name);

// The drive box: the drives of the file-system service. Choosing another drive emits
// driveChanged; setting the drive it already shows emits nothing.
class DriveBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveBox(QWidget *parent = nullptr);
    QString drive() const; // "c:"
    // Shows the drive of a path ("c:", "c:\..."); false when the drive table has no such drive.
    bool setDrive(const QString &path);
    // Reads the drive table again, keeping the drive shown; emits nothing.
    void refresh();
    void showPopup() override;
signals:
    void driveChanged();
};

// The folder box: the folder tree of the current drive down to the current folder, with that
// folder's sub-folders. Activating a folder (double click, Enter) opens it.
class DirBox : public QTreeWidget {
    Q_OBJECT
public:
    explicit DirBox(QWidget *parent = nullptr);
    QString path() const { return m_path; } // "c:\" or "c:\a\b"
    // Opens a folder; a bare drive ("d:") means that drive's current folder. False, with
    // nothing changed, when the drive is not ready or the folder cannot be read. Emits
    // pathChanged when the folder differs from the one shown.
    bool setPath(const QString &path);
    void refresh(); // reads the sub-folders again
    QStringList subFolders() const { return m_subs; }
signals:
    void pathChanged();
protected:
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
private:
    void rebuild();
    QString m_path;
    QStringList m_subs;
};

// The file box: the files of one folder, hidden ones included, extended selection. Dragging
// its selected files out offers them as file URLs.
class FileBox : public QListView {
    Q_OBJECT
public:
    explicit FileBox(QWidget *parent = nullptr);
    QString path() const { return m_path; }
    // Lists a folder anew with nothing selected; false, with nothing changed, when it cannot be read.
    bool setPath(const QString &path);
    QString pattern() const { return m_pattern; }
    void setPattern(const QString &pattern) { m_pattern = pattern; }
    void refresh();
    int count() const;
    QString item(int i) const;
    const QStringList &items() const { return m_names; }
    bool isItemSelected(int i) const;
    void setItemSelected(int i, bool selected);
    QVector<bool> selectionMarks() const; // one flag per entry, in listing order
    QStringList selectedNames() const;    // in listing order
    // What a drag out of the box carries: the selected files as file URLs; nullptr for none.
    QMimeData *dragData() const;
protected:
    void startDrag(Qt::DropActions supportedActions) override;
private:
    QStringListModel *m_model;
    QStringList m_names;
    QString m_path;
    QString m_pattern = QStringLiteral("*.*");
};

// The selected list List2. While enabled it takes drops of local files (file URLs) and hands
// them on as drive-letter paths; dragging its selected entries out offers their names as text.
//
// A run or a preview marks entries one at a time over lists of tens of thousands; the
// toolkit's selection model costs more per call the more ranges it holds. So single-entry
// marks collect in a plain vector, shown at once by the item painting, and reach the
// selection model in one step before anything else changes it (a click, a key, any select
// call, a change of rows).
class SelectedListView : public QListView {
    Q_OBJECT
public:
    explicit SelectedListView(QWidget *parent = nullptr);
    void setModel(QAbstractItemModel *model) override;
    // One flag per entry, in one pass.
    QVector<bool> selectionMarks() const;
    // Replaces the whole selection in one step.
    void setSelectionMarks(const QVector<bool> &marks);
    void setItemSelected(int i, bool selected);
    bool isItemSelected(int i) const;
    // Hides the base's: clears the collected marks too.
    void clearSelection();
    // Hands collected marks to the selection model.
    void flushMarks();
    bool hasPendingMarks() const { return m_pending; }
    bool pendingMark(int row) const { return m_marks.value(row); }
    // What a drag out of the list carries: the selected names as plain text; nullptr for none.
    QMimeData *dragData() const;
signals:
    // The local files of a drop, in drop order, as drive-letter paths; files that cannot be
    // written in that form are left out. Not emitted for a drop without local files.
    void filesDropped(const QStringList &drivePaths);
protected:
    bool event(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void startDrag(Qt::DropActions supportedActions) override;
private:
    bool takesDrop(const QDropEvent *e) const;
    void beginMarks() const;
    void applyMarks(const QVector<bool> &marks);
    mutable bool m_pending = false;
    mutable QVector<bool> m_marks;
};
