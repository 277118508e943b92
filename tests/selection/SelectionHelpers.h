#pragma once
#include "app/AppState.h"
#include "app/Form1.h"
#include "selection/Browsers.h"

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
