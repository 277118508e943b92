#pragma once
#include <QComboBox>
#include <QListView>
#include <QTreeWidget>

class QStringListModel;

// The drive box: the drives of the file-system service. Choosing another drive emits
// driveChanged; setting the same drive again does not.
class DriveBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveBox(QWidget *parent = nullptr);
    QString drive() const; // "c:"
    // Selects a drive ("c:", "c:\..."); false when the file system has no such drive.
    bool setDrive(const QString &drive);
    void refresh();
signals:
    void driveChanged();
};

// The folder box: the folder tree of the current drive down to the current folder,
// with that folder's sub-folders. A double click opens a folder.
class DirBox : public QTreeWidget {
    Q_OBJECT
public:
    explicit DirBox(QWidget *parent = nullptr);
    QString path() const { return m_path; } // "c:\" or "c:\a\b"
    // Opens a folder ("d:" means the drive's current folder); false when it cannot be read.
    bool setPath(const QString &path);
    void refresh(); // reads the listing again
signals:
    void pathChanged();
private:
    void rebuild();
    QString m_path;
};

// The file box: the files of one folder, hidden ones included, extended selection.
class FileBox : public QListView {
    Q_OBJECT
public:
    explicit FileBox(QWidget *parent = nullptr);
    QString path() const { return m_path; }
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
private:
    QStringListModel *m_model;
    QStringList m_names;
    QString m_path;
    QString m_pattern = QStringLiteral("*.*");
};

// The selected list List2.
class SelectedListView : public QListView {
    Q_OBJECT
public:
    explicit SelectedListView(QWidget *parent = nullptr);
    QVector<bool> selectionMarks() const;
    void setSelectionMarks(const QVector<bool> &marks);
    void setItemSelected(int i, bool selected);
    bool isItemSelected(int i) const;
};
