/*
 * Provides the drive, folder and file browsers and the list of chosen files. DriveBox lists the
 * drives with the host directory each letter stands for. DirBox shows the chain from the drive
 * root down to the current folder plus that folder's direct subfolders, and rebuilds it whole on
 * each change. FileBox lists the files of one folder that match m_pattern and drags them out as
 * local file URLs. SelectedListView collects selection changes made from code in a vector of
 * pending marks, which its delegate paints, and writes them to the selection model in one batch
 * before any user input, row change or other selection call. Every drag that starts or ends here
 * is forced to a copy.
 */
#include "window/selection/Browsers.h"

#include "engine/fs/FileSystem.h"
#include "window/common/WideText.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QStringListModel>
#include <QUrl>

QString JoinFolderAndName(const QString &folder, const QString &name)
{
    // Adds a separator only when the folder lacks one: "C:\" plus "a" gives "C:\a", and "C:\x"
    // plus "a" gives "C:\x\a".
    if (folder.endsWith(QLatin1Char('\\')))
        return folder + name;
    return folder + QLatin1Char('\\') + name;
}

namespace {

// One flag per row from a selection, walking its ranges once.
QVector<bool> marksOf(const QItemSelection &selection, int rows)
{
    QVector<bool> marks(rows, false);
    for (const QItemSelectionRange &r : selection) {
        // Clamps each range to rows 0..rows-1, so a range past the row count cannot index out of
        // bounds; with zero rows the vector is empty.
        const int top = qMax(r.top(), 0);
        const int bottom = qMin(r.bottom(), rows - 1);
        for (int row = top; row <= bottom; ++row)
            marks[row] = true;
    }
    return marks;
}

// "x:\a\b" for any spelling of an absolute folder ("X:\a\\b\"); empty when it is not one.
QString folderForm(const QString &path)
{
    const QString drive = driveOf(path);
    // Rejects a drive-relative form such as "X:a"; a bare two-character "X:" passes and gives the
    // drive followed by a single backslash.
    if (drive.isEmpty() || (path.size() > 2 && path[2] != QLatin1Char('\\')))
        return QString();
    // Skipping empty parts collapses doubled and trailing backslashes: "\a\\b\" yields the parts a
    // and b.
    const QStringList parts = path.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return drive + QLatin1Char('\\') + parts.join(QLatin1Char('\\'));
}

} // namespace

// ---------------------------------------------------------------- DriveBox

DriveBox::DriveBox(QWidget *parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    refresh();
    // An index change is always another drive: setting the one shown changes no index.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { emit driveChanged(); });
}

QString DriveBox::drive() const { return currentData().toString(); }

bool DriveBox::setDrive(const QString &path)
{
    const QString d = driveOf(path);
    if (d.isEmpty())
        return false;
    // The lookup is by item data (the drive itself), not by the displayed text with its host
    // directory.
    int i = findData(d);
    if (i < 0) {
        // A drive not in the list may have appeared since the last listing, so the list is re-read
        // once before giving up.
        refresh();
        i = findData(d);
    }
    if (i < 0)
        return false;
    setCurrentIndex(i);
    return true;
}

void DriveBox::refresh()
{
    // No driveChanged is emitted during the refill, even when the kept drive is gone and the first
    // entry silently becomes current.
    const QSignalBlocker block(this);
    // Read before clear(), which would wipe the current data.
    const QString keep = drive();
    FileSystem &fs = FileSystem::instance();
    clear();
    for (const QString &d : fs.ListDrives()) {
        // The host directory tells the person which place a letter stands for.
        const QString dir = fs.drives().value(d[0]);
        addItem(d + QStringLiteral(" [") + dir + QLatin1Char(']'), d);
    }
    const int i = findData(keep);
    setCurrentIndex(i >= 0 ? i : 0);
}

void DriveBox::showPopup()
{
    // Drives are re-read each time the list opens, so drives that appeared or went away since are
    // shown as they are now.
    refresh();
    QComboBox::showPopup();
}

// ---------------------------------------------------------------- DirBox

DirBox::DirBox(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setIndentation(12);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        // Each item holds its full folder path; choosing the folder already shown does nothing.
        const QString p = item ? item->data(0, Qt::UserRole).toString() : QString();
        if (p.isEmpty() || p == m_path)
            return;
        // A folder that went away since the listing is dropped from it, silently.
        if (!setPath(p))
            rebuild();
    });
}

bool DirBox::setPath(const QString &path)
{
    FileSystem &fs = FileSystem::instance();
    QString target = path;
    // A bare "X:" stands for the current folder of that drive, as the file system reports it.
    if (target.size() == 2 && !driveOf(target).isEmpty())
        target = fs.currentFolderOf(target);
    const QString norm = folderForm(target);
    QString host;
    QStringList subs;
    // All four checks must pass before any state changes, so on failure the box keeps its old path
    // and listing.
    if (norm.isEmpty() || !fs.isDriveReady(norm) || !fs.toHost(norm, &host) || !fs.ListFolders(norm, &subs))
        return false;
    // pathChanged fires only for a different folder; setting the same one still re-lists its
    // subfolders.
    const bool changed = norm != m_path;
    m_path = norm;
    m_subs = subs;
    rebuild();
    if (changed)
        emit pathChanged();
    return true;
}

// The tree is always open down to the folder shown: no branch arrows to collapse it.
void DirBox::drawBranches(QPainter *, const QRect &, const QModelIndex &) const {}

void DirBox::refresh()
{
    // Nothing is listed until a first setPath succeeds.
    if (m_path.isEmpty())
        return;
    QStringList subs;
    // An unreadable folder shows no subfolders rather than stale ones.
    if (FileSystem::instance().ListFolders(m_path, &subs))
        m_subs = subs;
    else
        m_subs.clear();
    rebuild();
}

void DirBox::rebuild()
{
    clear();
    if (m_path.isEmpty())
        return;
    const QIcon driveIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

    // The whole tree is built detached and added once, so a folder with thousands of
    // sub-folders costs one insertion.
    const QString root = m_path.left(3);
    auto *top = new QTreeWidgetItem(QStringList(root));
    top->setData(0, Qt::UserRole, root);
    top->setIcon(0, driveIcon);
    QTreeWidgetItem *current = top;
    QString p = root;
    // Each ancestor item holds its cumulative path: "c:\a\b" gives items for "c:\a" and then
    // "c:\a\b".
    for (const QString &part : m_path.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        p = JoinFolderAndName(p, part);
        auto *item = new QTreeWidgetItem(QStringList(part));
        item->setData(0, Qt::UserRole, p);
        item->setIcon(0, openIcon);
        current->addChild(item);
        current = item;
    }
    QList<QTreeWidgetItem *> children;
    children.reserve(m_subs.size());
    for (const QString &s : m_subs) {
        auto *item = new QTreeWidgetItem(QStringList(s));
        item->setData(0, Qt::UserRole, JoinFolderAndName(m_path, s));
        item->setIcon(0, closedIcon);
        children.append(item);
    }
    // The subfolders hang under the deepest item, which is also the one made current.
    current->addChildren(children);
    addTopLevelItem(top);
    expandAll();
    setCurrentItem(current);
    scrollToItem(current);
}

// ---------------------------------------------------------------- FileBox

FileBox::FileBox(QWidget *parent) : QListView(parent), m_model(new QStringListModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setItemDelegate(new WideTextDelegate(this));
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}

bool FileBox::setPath(const QString &path)
{
    QStringList names;
    // On a failed listing the path, the names and the model stay as they were.
    if (!FileSystem::instance().ListFiles(path, &names, m_pattern))
        return false;
    m_path = path;
    m_names = names;
    m_model->setStringList(m_names); // a reset: nothing stays selected
    return true;
}

void FileBox::refresh()
{
    if (!m_path.isEmpty())
        setPath(m_path);
}

int FileBox::count() const { return m_names.size(); }

// value() returns an empty string for an index out of range.
QString FileBox::item(int i) const { return m_names.value(i); }

// FileBox keeps no pending marks, so the selection model is read directly.
bool FileBox::isItemSelected(int i) const { return selectionModel()->isSelected(m_model->index(i)); }

void FileBox::setItemSelected(int i, bool selected)
{
    selectionModel()->select(m_model->index(i), selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

QVector<bool> FileBox::selectionMarks() const { return marksOf(selectionModel()->selection(), m_names.size()); }

QStringList FileBox::selectedNames() const
{
    // Names come in row order, whatever order they were selected in.
    const QVector<bool> marks = selectionMarks();
    QStringList out;
    for (int i = 0; i < marks.size(); ++i)
        if (marks[i])
            out.append(m_names[i]);
    return out;
}

QMimeData *FileBox::dragData() const
{
    FileSystem &fs = FileSystem::instance();
    QList<QUrl> urls;
    for (const QString &name : selectedNames()) {
        QString host;
        // Names that map to no host path are left out; when none remain, no drag starts.
        if (fs.toHost(JoinFolderAndName(m_path, name), &host))
            urls.append(QUrl::fromLocalFile(host));
    }
    if (urls.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

namespace {
// Only ever a copy: a file manager must not take the files away.
void dragAsCopy(QWidget *source, QMimeData *data)
{
    if (!data)
        return;
    auto *drag = new QDrag(source);
    drag->setMimeData(data);
    // Copy is both the only action offered and the default.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
} // namespace

void FileBox::startDrag(Qt::DropActions) { dragAsCopy(this, dragData()); }

// ---------------------------------------------------------------- SelectedListView

namespace {

// Every change of the selection passes here; collected marks go first.
class MarkingSelectionModel : public QItemSelectionModel {
public:
    MarkingSelectionModel(QAbstractItemModel *model, SelectedListView *view)
        : QItemSelectionModel(model, view), m_view(view)
    {
    }
    void select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override
    {
        // Pending marks are written first, so the incoming change applies on top of them; done
        // afterwards, the flush would overwrite it.
        m_view->flushMarks();
        QItemSelectionModel::select(index, command);
    }
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override
    {
        m_view->flushMarks();
        QItemSelectionModel::select(selection, command);
    }

private:
    SelectedListView *m_view;
};

// Paints the collected marks while they have not reached the selection model.
class MarksDelegate : public WideTextDelegate {
public:
    explicit MarksDelegate(SelectedListView *view) : WideTextDelegate(view), m_view(view) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // With nothing pending, the selection state comes from the model as usual.
        if (!m_view->hasPendingMarks()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem o(option);
        // While marks are pending, they decide the selected look and override what the model
        // holds.
        if (m_view->pendingMark(index.row()))
            o.state |= QStyle::State_Selected;
        else
            o.state &= ~QStyle::State_Selected;
        QStyledItemDelegate::paint(painter, o, index);
    }

private:
    SelectedListView *m_view;
};

} // namespace

SelectedListView::SelectedListView(QWidget *parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setItemDelegate(new MarksDelegate(this));
}

void SelectedListView::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    // Pending marks refer to the old model's rows, so they are dropped without being written.
    m_pending = false;
    QListView::setModel(model);
    if (!model)
        return;
    QItemSelectionModel *plain = selectionModel();
    // The default selection model is replaced so every select call passes through flushMarks; the
    // old one is deleted only after the new one is in place.
    setSelectionModel(new MarkingSelectionModel(model, this));
    delete plain;
    // Rows that move must find the marks in the selection model, which follows them.
    for (auto sig : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved})
        connect(model, sig, this, [this] { flushMarks(); });
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, [this] { flushMarks(); });
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { flushMarks(); });
    // A reset invalidates every row, so pending marks are discarded rather than written.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_pending = false; });
}

void SelectedListView::beginMarks() const
{
    if (m_pending)
        return;
    // The snapshot is taken only on the first mark and is sized to the current row count.
    const int n = model() ? model()->rowCount() : 0;
    m_marks = selectionModel() ? marksOf(selectionModel()->selection(), n) : QVector<bool>(n, false);
    m_pending = true;
}

void SelectedListView::flushMarks()
{
    if (!m_pending)
        return;
    // The flag is cleared before applyMarks so that its select calls, which pass through the
    // marking selection model, return at once instead of flushing again.
    m_pending = false;
    applyMarks(m_marks);
}

// Clears first, then selects: the selection model compares old and new ranges pairwise, which
// is cheap only when one side is empty.
void SelectedListView::applyMarks(const QVector<bool> &marks)
{
    if (!model() || !selectionModel())
        return;
    QItemSelection sel;
    // Marks beyond the row count are ignored; rows beyond a short vector end up unselected.
    const int n = qMin(int(marks.size()), model()->rowCount());
    // Consecutive marks become one range: marks F,T,T,F,T give ranges 1..2 and 4..4.
    for (int i = 0; i < n;) {
        if (!marks[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < n && marks[j + 1])
            ++j;
        sel.append(QItemSelectionRange(model()->index(i, 0), model()->index(j, 0)));
        i = j + 1;
    }
    selectionModel()->clearSelection();
    if (!sel.isEmpty())
        selectionModel()->select(sel, QItemSelectionModel::Select);
    // The whole viewport is repainted because the delegate now paints from the model again.
    viewport()->update();
}

QVector<bool> SelectedListView::selectionMarks() const
{
    // While marks are pending, they are the current selection.
    if (m_pending)
        return m_marks;
    const int n = model() ? model()->rowCount() : 0;
    if (!selectionModel())
        return QVector<bool>(n, false);
    return marksOf(selectionModel()->selection(), n);
}

void SelectedListView::setSelectionMarks(const QVector<bool> &marks)
{
    // Pending marks are discarded, not written, since the given marks replace them wholesale.
    m_pending = false;
    applyMarks(marks);
}

void SelectedListView::setItemSelected(int i, bool selected)
{
    if (!model() || i < 0 || i >= model()->rowCount())
        return;
    // The first call copies the selection; later calls only change the vector, so marking
    // thousands of rows does no selection-model work until the flush.
    beginMarks();
    // Setting a row to its current mark repaints nothing.
    if (m_marks[i] == selected)
        return;
    m_marks[i] = selected;
    const QRect r = visualRect(model()->index(i, 0));
    // Only a row that is visible gets repainted.
    if (r.intersects(viewport()->rect()))
        viewport()->update(r);
}

bool SelectedListView::isItemSelected(int i) const
{
    if (!model() || i < 0 || i >= model()->rowCount())
        return false;
    // A read also starts the snapshot, so a loop of reads walks the selection once instead of once
    // per row.
    beginMarks();
    return m_marks[i];
}

void SelectedListView::clearSelection()
{
    // Pending marks are discarded, not written, before the base clear.
    m_pending = false;
    QListView::clearSelection();
    viewport()->update();
}

void SelectedListView::mousePressEvent(QMouseEvent *e)
{
    // Marks are written before the click is handled so that clicking and shift-extending act on
    // the selection as painted.
    flushMarks();
    QListView::mousePressEvent(e);
}

void SelectedListView::keyPressEvent(QKeyEvent *e)
{
    flushMarks();
    QListView::keyPressEvent(e);
}

// Local files, while enabled, and only from a source that lets them be copied: a drop taken
// as a move would have the source delete the files.
bool SelectedListView::takesDrop(const QDropEvent *e) const
{
    const QMimeData *data = e->mimeData();
    // Needs copy among the offered actions and at least one local file URL.
    if (!isEnabled() || !(e->possibleActions() & Qt::CopyAction) || !data || !data->hasUrls())
        return false;
    for (const QUrl &u : data->urls())
        if (u.isLocalFile())
            return true;
    return false;
}

// Drops normally arrive on the viewport; one sent to the list itself is taken the same way.
bool SelectedListView::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent *>(e));
        return true;
    case QEvent::DragMove:
        dragMoveEvent(static_cast<QDragMoveEvent *>(e));
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent *>(e));
        return true;
    default:
        return QListView::event(e);
    }
}

void SelectedListView::dragEnterEvent(QDragEnterEvent *e)
{
    if (takesDrop(e)) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void SelectedListView::dragMoveEvent(QDragMoveEvent *e)
{
    if (takesDrop(e)) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void SelectedListView::dropEvent(QDropEvent *e)
{
    if (!takesDrop(e)) {
        e->ignore();
        return;
    }
    FileSystem &fs = FileSystem::instance();
    QStringList paths;
    for (const QUrl &u : e->mimeData()->urls()) {
        QString drivePath;
        // URLs the file system cannot map are skipped; the signal is emitted even when no path
        // remains.
        if (fs.fromUrl(u, &drivePath))
            paths.append(drivePath);
    }
    // A copy, whatever was proposed: the source must never delete what it dropped here.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    emit filesDropped(paths);
}

QMimeData *SelectedListView::dragData() const
{
    // Uses the pending marks, so the drag carries the rows as they are painted.
    const QVector<bool> marks = selectionMarks();
    QStringList names;
    for (int i = 0; i < marks.size(); ++i)
        if (marks[i])
            names.append(model()->index(i, 0).data().toString());
    if (names.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    // Carries the displayed names as newline-separated text, not as file URLs.
    data->setText(names.join(QLatin1Char('\n')));
    return data;
}

void SelectedListView::startDrag(Qt::DropActions) { dragAsCopy(this, dragData()); }
