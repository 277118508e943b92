#pragma once
#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "engine/fs/FileSystem.h"
#include "window/selection/Browsers.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStringListModel>
#include <QtTest>

// Opens a folder in the browsers (through the folder box) and lists it anew, as files may
// have been made after it was first listed.
inline void openFolder(Form1 *f, const QString &folder)
{
    QVERIFY2(f->Dir1->setPath(folder), qPrintable(folder));
    f->File1->refresh();
    QCOMPARE(f->File1->path(), f->Dir1->path());
}

// Selects names in the file box, in the order given.
inline void pickFiles(Form1 *f, const QStringList &names)
{
    for (const QString &n : names) {
        const int i = f->File1->items().indexOf(n);
        QVERIFY2(i >= 0, qPrintable(n));
        f->File1->setItemSelected(i, true);
    }
}

// Opens a folder, picks files in it and presses "Add to File List".
inline void addFrom(Form1 *f, const QString &folder, const QStringList &names)
{
    openFolder(f, folder);
    pickFiles(f, names);
    f->Addfile->click();
}

inline QStringList shownNames(Form1 *f) { return f->List2Model->stringList(); }

// Fails unless the three lists agree.
inline void checkAligned(Form1 *f)
{
    QCOMPARE(f->FNameList.size(), f->FPathList.size());
    QCOMPARE(shownNames(f), f->FNameList);
    QCOMPARE(int(App().SelectedCount), int(f->FNameList.size()));
    QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is ") + QString::number(f->FNameList.size()));
}

inline void selectInList(Form1 *f, const QVector<int> &rows)
{
    QVector<bool> marks(f->List2Model->rowCount(), false);
    for (int r : rows)
        marks[r] = true;
    f->List2->setSelectionMarks(marks);
}

struct DropOutcome {
    bool entered;  // the drag was welcomed on entering
    bool accepted; // the drop was taken
    Qt::DropAction action;
};

// A drag that enters a widget and drops there, as the window system delivers it.
inline DropOutcome dropOn(QWidget *target, const QMimeData *data,
                          Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction,
                          Qt::KeyboardModifiers keys = Qt::NoModifier)
{
    const QPoint at(4, 4);
    QDragEnterEvent enter(at, offered, data, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(at, offered, data, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(target, &drop);
    return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

// File URLs of drive-letter paths (or of host paths given with a leading '/').
inline QMimeData *filesData(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &p : paths) {
        QString host = p;
        if (!p.startsWith(QLatin1Char('/')))
            FileSystem::instance().toHost(p, &host);
        urls.append(QUrl::fromLocalFile(host));
    }
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}
