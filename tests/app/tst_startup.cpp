/*
 * Checks what the main window shows right after start: the frame's title, both pivots at "c:", a
 * selection count of 0, and which command buttons are visible.
 */
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Form1.h"
#include "app/MDIForm1.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void stateAfterStart()
    {
        TestApp app;
        Form1 *f = app.form1();
        QCOMPARE(app.frame->windowTitle(), QStringLiteral("Quillbarrow Ver 4.1"));
        QCOMPARE(App().SrcPivot, QStringLiteral("c:"));
        QCOMPARE(App().DstPivot, QStringLiteral("c:"));
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 0"));
        // isVisibleTo(f) judges visibility relative to the form, so these checks hold even though
        // the form is never shown on screen.
        QVERIFY(!f->FSelectedCmd->isVisibleTo(f));
        QVERIFY(!f->StartCmd->isVisibleTo(f));
        QVERIFY(f->CopiedDCmd->isVisibleTo(f));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
