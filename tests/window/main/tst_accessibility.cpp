#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/guides/Form3.h"
#include "window/guides/Form5.h"
#include "window/guides/Form6.h"
#include "window/rename/Form2.h"
#include "window/reports/Form4.h"
#include "window/reports/Form8.h"
#include "window/selection/Browsers.h"
#include "window/selection/Form7.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Controls a person can reach with the keyboard, and which of them have no accessible name.
QStringList unnamedFocusable(QWidget *window)
{
    QStringList missing;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (qobject_cast<QComboBox *>(w->parentWidget())) // the edit field of a combo box speaks for it
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            missing << QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
    }
    return missing;
}

QChar mnemonic(const QString &caption)
{
    const int i = caption.indexOf(QLatin1Char('&'));
    return i >= 0 && i + 1 < caption.size() ? caption[i + 1].toLower() : QChar();
}

Qt::Key keyFor(QChar c) { return Qt::Key(c.toUpper().unicode()); }

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestApp> app;
    Form1 *f = nullptr;

    void fresh()
    {
        app.reset();
        app = std::make_unique<TestApp>();
        app->frame->show();
        QApplication::setActiveWindow(app->frame.get());
        f = app->form1();
        app->drives.makeFile("c:\\data\\a.txt", "aaaa");
        app->drives.makeFile("c:\\data\\b.txt", "bbbb");
        app->drives.makeDir("d:\\out");
    }
    void fillList()
    {
        f->Combo2->setEditText("c:\\data");
        f->GoCmd->click();
        f->File1->selectAll();
        f->Addfile->click();
    }
    void toStage3()
    {
        fillList();
        f->FSelectedCmd->click();
        f->Option1->click(); // the extension box shows too
        f->Combo2->setEditText("d:\\out");
        f->GoCmd->click();
        f->PPBCmd->click();
    }
    // Every shown window of the program, each brought into its richest state.
    QList<ChildForm *> openEveryWindow()
    {
        QList<ChildForm *> forms;
        toStage3();
        forms << f;
        f->ListViewCmd->click();
        forms << app->frame->form7();
        f->mnuMSlc->trigger();
        forms << app->frame->form5();
        f->mnuDrag->trigger();
        forms << app->frame->form6();
        f->mnuAbout->trigger();
        forms << app->frame->form3();
        f->CmdPrv->click();
        forms << app->frame->form8();
        f->CopiedDCmd->click();
        forms << app->frame->form4();
        f->CmdRenFls->click();
        forms << app->frame->form2();
        return forms;
    }

private slots:
    void cleanup() { app.reset(); }

    void everyFocusableControlHasAName()
    {
        fresh();
        for (ChildForm *form : openEveryWindow()) {
            form->showNormalInFrame();
            const QStringList missing = unnamedFocusable(form);
            QVERIFY2(missing.isEmpty(), qPrintable(form->objectName() + ": " + missing.join(", ")));
        }
        // The setup window with every group's panel open.
        Form2 *setup = app->frame->form2();
        setup->showMaximizedInFrame();
        for (const char *name : {"OPSrYes", "OPNum", "OPAdStYes", "OPFExtYes"})
            setup->findChild<QRadioButton *>(name)->click();
        QStringList missing = unnamedFocusable(setup);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
        for (const char *name : {"OPSrNo", "OPAdStNo", "OPFExtNo", "OPRmvYes"})
            setup->findChild<QRadioButton *>(name)->click();
        missing = unnamedFocusable(setup);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    // No button caption carries an access key; the rename setup window's are its menu entries
    // "&Continue" and "&Cancel". They share the letter C, so Alt+C reaches one and the next
    // press the other, and each hands control back to the main window as its button does.
    void setupWindowContinueAndCancelByAccessKeys()
    {
        fresh();
        toStage3();
        QStringList reached;
        for (int press = 0; press < 2; ++press) {
            f->CmdRenFls->click();
            Form2 *setup = app->frame->form2();
            QVERIFY(setup->isShown());
            QVERIFY(!f->isShown());
            QCOMPARE(App().RenameOn, kOn);
            app->frame->updateMenus();
            QSignalSpy continued(setup->mnuFrm2Contn, &QAction::triggered);
            QSignalSpy cancelled(setup->mnucncl, &QAction::triggered);
            QTest::keyClick(app->frame.get(), Qt::Key_C, Qt::AltModifier);
            QCOMPARE(continued.count() + cancelled.count(), 1);
            QVERIFY(!setup->isShown());
            QVERIFY(f->isShown());
            if (continued.count()) {
                reached << setup->mnuFrm2Contn->text();
                QCOMPARE(App().SetupAccepted, kOn);
                QCOMPARE(App().RenameOn, kOn);
                QVERIFY(f->Option4->isChecked());
            } else {
                reached << setup->mnucncl->text();
                QCOMPARE(App().SetupAccepted, kOff);
                QCOMPARE(App().RenameOn, kOff);
                QVERIFY(f->Option3->isChecked());
            }
        }
        reached.sort();
        QCOMPARE(reached, (QStringList{"&Cancel", "&Continue"}));
    }

    // Alt plus the letter opens a menu of the frame's menu bar (or runs an entry that has no
    // menu); the letter then runs an entry of the open menu. Where two menus share a letter
    // ("&Action" and "&About"), each further Alt press moves on to the next of them.
    void menuAccessKeysWork_data()
    {
        QTest::addColumn<QString>("window");
        for (const char *w : {"Form1", "Form2", "Form3", "Form4", "Form5", "Form6", "Form7", "Form8"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void menuAccessKeysWork()
    {
        QFETCH(QString, window);
        fresh();
        QList<ChildForm *> forms = openEveryWindow();
        ChildForm *form = nullptr;
        for (ChildForm *c : forms)
            if (c->objectName() == window)
                form = c;
        QVERIFY(form);
        auto bringUp = [&] {
            if (form == app->frame->form2())
                form->showMaximizedInFrame();
            else
                form->showNormalInFrame();
            app->frame->updateMenus();
        };
        const QList<QAction *> top = form->menuActions();
        QMap<QChar, int> sharing;
        for (QAction *a : top)
            if (!mnemonic(a->text()).isNull())
                ++sharing[mnemonic(a->text())];

        // Presses Alt+key until the target is reached: opened, or run when it has no menu.
        auto reach = [&](QAction *a, QChar key) {
            QSignalSpy spy(a, &QAction::triggered);
            for (int press = 0; press < sharing.value(key); ++press) {
                bringUp();
                QTest::keyClick(app->frame.get(), keyFor(key), Qt::AltModifier);
                if (a->menu() ? a->menu()->isVisible() : spy.count() == 1)
                    return true;
                for (QAction *other : top)
                    if (other->menu())
                        other->menu()->hide();
            }
            return false;
        };

        for (QAction *a : top) {
            const QChar key = mnemonic(a->text());
            if (key.isNull())
                continue;
            bringUp();
            QVERIFY(app->frame->menuBar()->actions().contains(a));
            if (!a->menu()) {
                QVERIFY2(reach(a, key), qPrintable(a->text()));
                continue;
            }
            for (QAction *entry : a->menu()->actions()) {
                const QChar k = mnemonic(entry->text());
                // An entry disabled in this stage ("Save Job..." before "Files Selected") takes no key.
                if (k.isNull() || entry->objectName() == QLatin1String("mnuExit") || !entry->isEnabled())
                    continue;
                QVERIFY2(reach(a, key), qPrintable(a->text()));
                QSignalSpy spy(entry, &QAction::triggered);
                QTest::keyClick(a->menu(), keyFor(k));
                QVERIFY2(spy.count() == 1, qPrintable(entry->text()));
                a->menu()->hide();
            }
        }
    }

    void exitByItsAccessKeys()
    {
        fresh();
        f->showNormalInFrame();
        QTest::keyClick(app->frame.get(), Qt::Key_F, Qt::AltModifier);
        QMenu *file = f->mnuFile->menu();
        QTRY_VERIFY(file->isVisible());
        QTest::keyClick(file, Qt::Key_X);
        QTRY_VERIFY(!app->frame->isVisible());
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
