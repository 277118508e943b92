/*
 * Four selection widgets over FileSystem's drive-path form: DriveBox lists the drives, DirBox
 * shows the chain from the root down to the current folder plus that folder's subfolders, FileBox
 * lists one folder's files that match m_pattern, and SelectedListView turns a view's selection
 * into per-row flags and back. A double-click in DirBox goes through setPath, which normalises the
 * path and emits pathChanged only when the normal form differs. Each refresh re-reads FileSystem
 * and keeps the current drive or path.
 */
#include "selection/Browsers.h"

#include "platform/FileSystem.h"

#include <QItemSelectionModel>
#include <QStringListModel>

// ---------------------------------------------------------------- DriveBox

DriveBox::DriveBox(QWidget *parent) : QComboBox(parent)
{
    // refresh runs before the connect, so filling the box at construction emits no driveChanged.
    refresh();
    connect(this, &QComboBox::currentIndexChanged, this, [this] { emit driveChanged(); });
}

QString DriveBox::drive() const { return currentText(); }

bool DriveBox::setDrive(const QString &drive)
{
    // Only the text driveOf gives is looked up; when no row holds it, false is returned and the
    // current row stays.
    const int i = findText(driveOf(drive));
    if (i < 0)
        return false;
    setCurrentIndex(i);
    return true;
}

void DriveBox::refresh()
{
    // The blocker keeps clear and the re-filling from emitting driveChanged; the drive shown
    // before is chosen again when still listed, else the first row.
    const QSignalBlocker block(this);
    const QString keep = currentText();
    clear();
    addItems(FileSystem::instance().ListDrives());
    const int i = findText(keep);
    setCurrentIndex(i >= 0 ? i : 0);
}

// ---------------------------------------------------------------- DirBox

DirBox::DirBox(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        const QString p = item->data(0, Qt::UserRole).toString();
        if (!p.isEmpty() && p != m_path)
            setPath(p);
    });
}

bool DirBox::setPath(const QString &path)
{
    FileSystem &fs = FileSystem::instance();
    QString target = path;
    // A two-character drive form stands for that drive's current folder, as fs.currentFolderOf
    // gives it.
    if (target.size() == 2 && !driveOf(target).isEmpty())
        target = fs.currentFolderOf(target);
    QString host;
    QStringList probe;
    // Listing the subfolders serves as a probe: a folder that cannot be listed is refused before
    // m_path changes.
    if (!fs.isDriveReady(driveOf(target)) || !fs.toHost(target, &host) || !fs.ListFolders(target, &probe))
        return false;
    // Normal form: "x:\" for a root, no trailing backslash otherwise.
    QString norm;
    // The round trip through the host path gives the normal form, so one folder written two ways
    // compares equal below and emits no pathChanged.
    fs.fromHost(host, &norm);
    if (norm.isEmpty())
        return false;
    const bool changed = norm != m_path;
    m_path = norm;
    rebuild();
    if (changed)
        emit pathChanged();
    return true;
}

void DirBox::refresh() { rebuild(); }

void DirBox::rebuild()
{
    clear();
    if (m_path.isEmpty())
        return;
    // With m_path "c:\a\b": root "c:\", parts "a" and "b", giving rows "c:\" at depth 0, "a" at 1,
    // "b" at 2, then each subfolder at depth 3 drawn closed.
    const QString root = m_path.left(3);
    QStringList parts = m_path.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QString p = root;
    int indent = 0;
    auto add = [this](const QString &label, const QString &full, int depth, bool open) {
        auto *item = new QTreeWidgetItem(this);
        item->setText(0, QString(depth * 3, QLatin1Char(' ')) + (open ? QStringLiteral("\u25BE ") : QStringLiteral("\u25B8 ")) + label);
        item->setData(0, Qt::UserRole, full);
        return item;
    };
    QTreeWidgetItem *current = add(root, root, indent++, true);
    for (const QString &part : parts) {
        // A root already ends in a backslash, so none is added after it.
        p = p.endsWith(QLatin1Char('\\')) ? p + part : p + QLatin1Char('\\') + part;
        current = add(part, p, indent++, true);
    }
    QStringList subs;
    FileSystem::instance().ListFolders(m_path, &subs);
    for (const QString &s : subs)
        add(s, m_path.endsWith(QLatin1Char('\\')) ? m_path + s : m_path + QLatin1Char('\\') + s, indent, false);
    // current is the row of m_path itself, the last of the chain.
    setCurrentItem(current);
}

// ---------------------------------------------------------------- FileBox

FileBox::FileBox(QWidget *parent) : QListView(parent), m_model(new QStringListModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
}

bool FileBox::setPath(const QString &path)
{
    QStringList names;
    // On a failed listing the old path and names stay shown.
    if (!FileSystem::instance().ListFiles(path, &names, m_pattern))
        return false;
    m_path = path;
    m_names = names;
    m_model->setStringList(m_names);
    return true;
}

void FileBox::refresh()
{
    if (!m_path.isEmpty())
        setPath(m_path);
}

int FileBox::count() const { return m_names.size(); }

// QStringList::value gives an empty string for an index out of range.
QString FileBox::item(int i) const { return m_names.value(i); }

bool FileBox::isItemSelected(int i) const { return selectionModel()->isSelected(m_model->index(i)); }

void FileBox::setItemSelected(int i, bool selected)
{
    selectionModel()->select(m_model->index(i), selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

QVector<bool> FileBox::selectionMarks() const
{
    QVector<bool> marks(m_names.size(), false);
    // Each selection range becomes a run of true flags; rows beyond the list are skipped.
    for (const QItemSelectionRange &r : selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (row >= 0 && row < marks.size())
                marks[row] = true;
    return marks;
}

// ---------------------------------------------------------------- SelectedListView

SelectedListView::SelectedListView(QWidget *parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
}

QVector<bool> SelectedListView::selectionMarks() const
{
    const int n = model() ? model()->rowCount() : 0;
    QVector<bool> marks(n, false);
    if (!selectionModel())
        return marks;
    for (const QItemSelectionRange &r : selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (row >= 0 && row < n)
                marks[row] = true;
    return marks;
}

void SelectedListView::setSelectionMarks(const QVector<bool> &marks)
{
    if (!model() || !selectionModel())
        return;
    QItemSelection sel;
    const int n = qMin(marks.size(), model()->rowCount());
    // Runs of set flags become one range each: marks true, true, false, true give rows 0–1 and
    // 3–3, applied in a single ClearAndSelect so the old selection is replaced.
    for (int i = 0; i < n;) {
        if (!marks[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < n && marks[j + 1])
            ++j;
        sel.select(model()->index(i, 0), model()->index(j, 0));
        i = j + 1;
    }
    // Marks past the model's row count were cut off by n above and are ignored.
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
}

void SelectedListView::setItemSelected(int i, bool selected)
{
    if (!model() || !selectionModel())
        return;
    selectionModel()->select(model()->index(i, 0), selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

bool SelectedListView::isItemSelected(int i) const
{
    return model() && selectionModel() && selectionModel()->isSelected(model()->index(i, 0));
}
