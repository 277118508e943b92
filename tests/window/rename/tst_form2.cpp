/*
 * Qt Test cases for Form2, the renaming setup window opened by Form1's Setup button. Each case
 * opens it through a Session, works its radio buttons and line edits by object name, and checks
 * the visible panels, the messages raised and the App() and Rules() values the window writes. The
 * three example labels show a sample name as it is, then as the first and the last selected file
 * would be renamed. Cancel, Continue, the menu items and closing the subwindow are checked for
 * what they reset and what survives reopening.
 */
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/rename/Form2.h"
#include "engine/rename/RenameRules.h"
#include "engine/text/TextUtil.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// Message expected whenever the text added at the front would begin with a digit.
const QString kFirstCharMsg = QStringLiteral("First Character cannot be a number!");

// A started program with some files selected and the main window in its options stage.
struct Session {
    // AppendEntry adds f0.txt, f1.txt and so on in folder c: without using the browsers.
    // FSelectedCmd_Click then moves Form1 into the stage where Setup works. The file count sets
    // how far the last example's serial runs: with three files it ends two steps past the start.
    explicit Session(int files = 3)
    {
        Form1 *f = app.form1();
        for (int i = 0; i < files; ++i)
            f->AppendEntry(QStringLiteral("f%1.txt").arg(i), QStringLiteral("c:"));
        f->FSelectedCmd_Click();
    }
    Form1 *f1() const { return app.form1(); }
    // Looked up by object name on every call, so it returns null until Setup has made the window.
    Form2 *f2() const { return app.frame->findChild<Form2 *>(QStringLiteral("Form2")); }
    // Opens the setup window as "Setup" does.
    Form2 *open()
    {
        f1()->CmdRenFls->click();
        return f2();
    }
    template <class T> T *get(const char *name) const
    {
        // qFatal stops the whole test run when a control is missing, so a renamed object name
        // shows up at once instead of as a null dereference.
        T *w = f2()->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    void choose(const char *name) { get<QRadioButton>(name)->click(); }
    void type(const char *name, const QString &text) { get<QLineEdit>(name)->setText(text); }
    QString text(const char *name) const
    {
        // Line edits are tried first, and any other name is taken as a QLabel.
        if (QLineEdit *e = f2()->findChild<QLineEdit *>(QLatin1String(name)))
            return e->text();
        return get<QLabel>(name)->text();
    }
    bool shown(const char *name) const { return get<QWidget>(name)->isVisibleTo(f2()); }
    bool checked(const char *name) const { return get<QRadioButton>(name)->isChecked(); }
    // The sample name unchanged, then the first and the last file's renamed names.
    QStringList examples() const { return {text("Label18"), text("Label20"), text("Label21")}; }
    QStringList messages() const
    {
        QStringList out;
        // Texts of the message boxes recorded in app.drives.messages, in the order they were
        // raised.
        for (const auto &b : app.drives.messages.boxes)
            out << b.text;
        return out;
    }
    void forgetMessages() { app.drives.messages.boxes.clear(); }
    TestApp app;
};

} // namespace

class TestForm2 : public QObject {
    Q_OBJECT
private slots:
    // Opening Setup maximizes Form2, hides Form1 and turns RenameOn on. Every group starts at its
    // off choice, and all three examples equal the sample name.
    void firstOpening()
    {
        Session s;
        Form2 *f2 = s.open();
        QVERIFY(f2);
        QCOMPARE(f2->windowTitle(), QStringLiteral("Renaming Files"));
        QVERIFY(f2->isShown());
        QVERIFY(f2->subWindow()->isMaximized());
        QVERIFY(!s.f1()->isShown());
        QCOMPARE(App().RenameOn, kOn);
        for (const char *off : {"OPSrNo", "OPAdStNo", "OPFExtNo", "OPRmvNo", "OPExNoCg"})
            QVERIFY2(s.checked(off), off);
        QVERIFY(s.shown("Frame4"));
        QVERIFY(s.shown("Frame11"));
        for (const char *hidden : {"Frame6", "Frame14", "Frame7", "Frame5", "Combo1", "Label22"})
            QVERIFY2(!s.shown(hidden), hidden);
        QCOMPARE(s.examples(), (QStringList{"abcdee29.lmn", "abcdee29.lmn", "abcdee29.lmn"}));
        QVERIFY(s.messages().isEmpty());
        // The window's own menus take the frame's place while it is active.
        QStringList menus;
        for (QAction *a : s.app.frame->menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus, (QStringList{"&Continue", "&Cancel"}));
    }

    // Turning serialize on picks string form, small letters and the Rename place, and hides Frame4
    // and Frame11. With start "a" and three files, the last serial is "c". It also switches the
    // Remove and Letter Case rules off.
    void enablingSerializeChoosesStringSmallRename()
    {
        Session s;
        s.open();
        s.choose("OPSrYes");
        QVERIFY(s.checked("OPChr"));
        QVERIFY(s.checked("OPSmCAP"));
        QVERIFY(s.checked("OpSNrm"));
        QVERIFY(s.shown("Frame6") && s.shown("Frame9") && s.shown("Frame14"));
        QVERIFY(!s.shown("Frame8"));
        QCOMPARE(s.text("Text2"), QStringLiteral("a"));
        QCOMPARE(s.text("Label9"), QStringLiteral("3"));
        QCOMPARE(s.text("Label12"), QStringLiteral("c"));
        QCOMPARE(s.text("Label20"), QStringLiteral("a.lmn"));
        QCOMPARE(s.text("Label21"), QStringLiteral("c.lmn"));
        QVERIFY(!s.shown("Frame4"));
        QVERIFY(!s.shown("Frame11"));
        QCOMPARE(Rules().RemoveOn, kOff);
        QCOMPARE(Rules().LetterCase, LetterCaseKind::Unchanged);

        s.choose("OPBgCAP");
        // Capitals convert the start string and the end label at once.
        QCOMPARE(s.text("Text2"), QStringLiteral("A"));
        QCOMPARE(s.text("Label12"), QStringLiteral("C"));
        QCOMPARE(s.text("Label21"), QStringLiteral("C.lmn"));
        s.choose("OpSBK");
        // A typed small letter shows as a capital while capitals are chosen. At the back, letters
        // count with "a" as the zero digit, so two steps on from Y go through Z to BA, giving the
        // last example abcdee29BA.
        s.type("Text2", QStringLiteral("y"));
        QCOMPARE(s.text("Text2"), QStringLiteral("Y"));
        QCOMPARE(s.text("Label20"), QStringLiteral("abcdee29Y.lmn"));
        QCOMPARE(s.text("Label21"), QStringLiteral("abcdee29BA.lmn"));

        // Serialize off puts the place back to Rename and shows the panels it had hidden.
        s.choose("OPSrNo");
        QVERIFY(s.checked("OpSNrm"));
        QVERIFY(s.shown("Frame4") && s.shown("Frame11"));
        QCOMPARE(s.text("Label20"), QStringLiteral("abcdee29.lmn"));
    }

    // Number form starts at 1. With three files, the Rename place makes the examples just 1 and 3,
    // and Front puts 3 before the base name.
    void numberFormat()
    {
        Session s;
        s.open();
        s.choose("OPSrYes");
        s.choose("OPNum");
        QVERIFY(s.shown("Frame8"));
        QVERIFY(!s.shown("Frame9"));
        QCOMPARE(s.text("Text1"), QStringLiteral("1"));
        QCOMPARE(s.text("Label7"), QStringLiteral("3"));
        QCOMPARE(s.text("Label5"), QStringLiteral("3"));
        QCOMPARE(s.text("Label20"), QStringLiteral("1.lmn"));
        QCOMPARE(s.text("Label21"), QStringLiteral("3.lmn"));
        s.choose("OpSFR");
        QCOMPARE(s.text("Label21"), QStringLiteral("3abcdee29.lmn"));
    }

    // Each row gives the text typed into Text1, the text the box is left with, the end number in
    // Label5 (the start plus two for three files) and the expected message. A refused entry leaves
    // the box at 1, the value it opened with.
    void startNumberBox_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        QTest::newRow("leading zeros go") << "007" << "7" << "9" << "";
        QTest::newRow("emptied shows 0") << "" << "0" << "2" << "";
        QTest::newRow("letter refused") << "5x" << "1" << "3" << QString::fromLatin1(kDigitsOnlyMsg);
        QTest::newRow("largest") << "32767" << "32767" << "32769" << "";
        QTest::newRow("above the limit") << "32768" << "1" << "3" << "The Start Number cannot be more than 32767.";
        // A value far beyond the 16-bit range gets the same limit message, not the digits-only
        // one.
        QTest::newRow("far above the limit") << "99999999999999999999" << "1" << "3"
                                             << "The Start Number cannot be more than 32767.";
        QTest::newRow("zeros then a number") << "0000012" << "12" << "14" << "";
    }
    void startNumberBox()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, end);
        QFETCH(QString, message);
        Session s;
        s.open();
        s.choose("OPSrYes");
        s.choose("OPNum");
        s.type("Text1", typed);
        QCOMPARE(s.text("Text1"), shown);
        // SerialStartNum is qint16, so the shown text is converted for comparison. 32767 is the
        // largest value it can hold.
        QCOMPARE(App().SerialStartNum, qint16(shown.toInt()));
        QCOMPARE(s.text("Label5"), end);
        QCOMPARE(s.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    // A start of 32767 with three files numbers them on past 32767, never negative.
    void numbersPastTheLimitDoNotWrap()
    {
        // 32767 plus two gives 32769 as the last example, beyond qint16's largest value.
        Session s;
        s.open();
        s.choose("OPSrYes");
        s.choose("OPNum");
        s.type("Text1", QStringLiteral("32767"));
        QCOMPARE(s.text("Label21"), QStringLiteral("32769.lmn"));
    }

    // Start strings behave like numbers with "a" as the zero digit, so leading a's are dropped,
    // and the end label is the start plus two. A refused or emptied entry returns to the
    // previously typed "c". Worked case: "zz" plus two carries over to "bab".
    void startStringBox_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        QTest::newRow("leading a goes") << "aab" << "b" << "d" << "";
        QTest::newRow("emptied puts it back") << "" << "c" << "e" << "";
        QTest::newRow("digit refused") << "c1" << "c" << "e" << QString::fromLatin1(kLettersOnlyMsg);
        QTest::newRow("capitals made small") << "ZZ" << "zz" << "bab" << "";
        QTest::newRow("all a") << "aaa" << "a" << "c" << "";
    }
    void startStringBox()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, end);
        QFETCH(QString, message);
        Session s;
        s.open();
        s.choose("OPSrYes");
        // Typing "c" first gives the rows that refuse or empty the box a known earlier value to
        // fall back to.
        s.type("Text2", QStringLiteral("c"));
        s.type("Text2", typed);
        QCOMPARE(s.text("Text2"), shown);
        QCOMPARE(App().SerialStartStr, shown);
        QCOMPARE(s.text("Label12"), end);
        QCOMPARE(s.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    // Typed letter by letter, the leading "a" vanishes as soon as another letter follows.
    void startStringTypedByKeys()
    {
        Session s;
        s.open();
        s.choose("OPSrYes");
        QLineEdit *t2 = s.get<QLineEdit>("Text2");
        t2->selectAll();
        QTest::keyClicks(t2, QStringLiteral("aab"));
        QCOMPARE(t2->text(), QStringLiteral("b"));
        QCOMPARE(s.text("Label20"), QStringLiteral("b.lmn"));
        QCOMPARE(s.text("Label21"), QStringLiteral("d.lmn"));
    }

    // Run with one file, so the end label equals the start string itself. The same limit is
    // checked in small and in capital letters.
    void startStringTooLong_data()
    {
        QTest::addColumn<bool>("capitals");
        QTest::addColumn<QString>("shown");
        QTest::newRow("small") << false << "zzzzxc";
        QTest::newRow("capital") << true << "ZZZZXC";
    }
    void startStringTooLong()
    {
        QFETCH(bool, capitals);
        QFETCH(QString, shown);
        Session s(1);
        s.open();
        s.choose("OPSrYes");
        if (capitals)
            s.choose("OPBgCAP");
        // gytisyx is accepted without a message. The next string, gytisyy, is refused, and the box
        // and end label are set to the largest allowed start string.
        s.type("Text2", QStringLiteral("gytisyx"));
        QVERIFY(s.messages().isEmpty());
        QCOMPARE(s.text("Label12").toLower(), QStringLiteral("gytisyx"));
        s.type("Text2", QStringLiteral("gytisyy"));
        QCOMPARE(s.messages(), QStringList{QStringLiteral("The Start string is too long!\r\n"
                                                          "Try typing LESS than 5 characters long.\r\n"
                                                          "Reduce the number of characters further if necessary.\r\n"
                                                          "The maximum allowable start string is >zzzzxc")});
        QCOMPARE(s.text("Text2"), shown);
        QCOMPARE(s.text("Label12"), shown);
        // The refused entry leaves SerialStartValue, a double, at the value of that largest start
        // string.
        QCOMPARE(App().SerialStartValue, 308915700.0);
    }

    // A leading digit is removed with the first-character message, and a box holding only a digit
    // falls back to "a". A character that is neither letter nor digit refuses the whole entry and
    // returns to the default "g". At the front, a refused entry also raises the first-character
    // message, giving two messages in that order.
    void frontString_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("digit first") << "9ab" << "ab" << QStringList{kFirstCharMsg};
        QTest::newRow("only a digit") << "9" << "a" << QStringList{kFirstCharMsg};
        QTest::newRow("digits later") << "ab9" << "ab9" << QStringList();
        QTest::newRow("emptied") << "" << "" << QStringList();
        QTest::newRow("neither letter nor digit first")
            << "-ab" << "g" << QStringList{QString::fromLatin1(kLettersOrDigitsMsg), kFirstCharMsg};
        QTest::newRow("blank inside") << "a b" << "g" << QStringList{QString::fromLatin1(kLettersOrDigitsMsg)};
    }
    // Label20 must show the added text before the sample base name, so an emptied box leaves the
    // sample name as it was.
    void frontString()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QStringList, messages);
        Session s;
        s.open();
        s.choose("OPAdStYes");
        s.choose("OPFrnt");
        QVERIFY(s.shown("Frame10"));
        QVERIFY(!s.shown("Frame12"));
        QCOMPARE(s.text("Text3"), QStringLiteral("g"));
        s.type("Text3", typed);
        QCOMPARE(s.text("Text3"), shown);
        QCOMPARE(App().AddString, shown);
        QCOMPARE(s.messages(), messages);
        QCOMPARE(s.text("Label20"), shown + QStringLiteral("abcdee29.lmn"));
    }

    // At the back, a leading digit is accepted. A dot is refused with the letters-or-digits
    // message and the box returns to "g".
    void backString_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("digit first accepted") << "9ab" << "9ab" << QStringList();
        QTest::newRow("emptied") << "" << "" << QStringList();
        QTest::newRow("dot refused") << "a.b" << "g" << QStringList{QString::fromLatin1(kLettersOrDigitsMsg)};
    }
    void backString()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QStringList, messages);
        Session s;
        s.open();
        s.choose("OPAdStYes");
        // Back is the place already chosen once adding is enabled.
        QVERIFY(s.checked("OPBck"));
        QVERIFY(s.shown("Frame12"));
        QVERIFY(!s.shown("Frame10"));
        s.type("Text4", typed);
        QCOMPARE(s.text("Text4"), shown);
        QCOMPARE(App().AddString, shown);
        QCOMPARE(s.messages(), messages);
        QCOMPARE(s.text("Label21"), QStringLiteral("abcdee29") + shown + QStringLiteral(".lmn"));
    }

    // Rows work on the sample base abcdee29 after Text5 is first set to 3. Removing 8 would empty
    // the base, so the name is left as it is. "02" stays as typed. A refused entry falls back to
    // 3, so its example loses three characters from the end, leaving abcde.
    void removeCount_data()
    {
        QTest::addColumn<bool>("fromFront");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("example");
        QTest::addColumn<QString>("message");
        QTest::newRow("8, the whole base") << true << "8" << "8" << "abcdee29.lmn" << "";
        QTest::newRow("2 from the front") << true << "2" << "2" << "cdee29.lmn" << "";
        QTest::newRow("2 from the end") << false << "02" << "02" << "abcdee.lmn" << "";
        QTest::newRow("emptied") << false << "" << "" << "abcdee29.lmn" << "";
        QTest::newRow("letter refused") << false << "2a" << "3" << "abcde.lmn" << QString::fromLatin1(kDigitsOnlyMsg);
        QTest::newRow("above the limit") << false << "40000" << "3" << "abcde.lmn"
                                         << "The number of characters to be removed cannot be more than 32767.";
    }
    void removeCount()
    {
        QFETCH(bool, fromFront);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, example);
        QFETCH(QString, message);
        Session s;
        s.open();
        s.choose("OPRmvYes");
        QVERIFY(s.shown("Frame5"));
        QVERIFY(s.checked("OPRBck"));
        QCOMPARE(s.text("Text5"), QStringLiteral("0"));
        if (fromFront)
            s.choose("OPRFrnt");
        // Setting 3 first gives the refused rows a known value to fall back to.
        s.type("Text5", QStringLiteral("3"));
        s.type("Text5", typed);
        QCOMPARE(s.text("Text5"), shown);
        QCOMPARE(s.text("Label20"), example);
        // With no serial on, the first and the last example are the same name.
        QCOMPARE(s.text("Label21"), example);
        QCOMPARE(s.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    // Removing 2 from the back and then choosing capitals turns abcdee29 into ABCDEE. Enabling Add
    // String afterwards leaves the sample plus the default "g".
    void changeLettersWithRemove()
    {
        Session s;
        s.open();
        s.choose("OPRmvYes");
        s.type("Text5", QStringLiteral("2"));
        s.choose("OPExCap");
        QCOMPARE(s.text("Label20"), QStringLiteral("ABCDEE.lmn"));
        // Enabling an upper group takes both away.
        s.choose("OPAdStYes");
        QCOMPARE(Rules().RemoveOn, kOff);
        QCOMPARE(Rules().LetterCase, LetterCaseKind::Unchanged);
        QVERIFY(s.checked("OPRmvNo") && s.checked("OPExNoCg"));
        QCOMPARE(s.text("Label20"), QStringLiteral("abcdee29g.lmn"));
    }

    // The extension combo opens on "txt". An empty edit stores NewExt as a lone "." and drops the
    // extension from both renamed examples. A text with a dot, like tar.gz, is used whole.
    void extensionBox()
    {
        Session s;
        s.open();
        s.choose("OPFExtYes");
        QComboBox *c = s.get<QComboBox>("Combo1");
        QVERIFY(c->isVisibleTo(s.f2()));
        QVERIFY(s.shown("Label22"));
        QCOMPARE(c->currentText(), QStringLiteral("txt"));
        QCOMPARE(s.text("Label20"), QStringLiteral("abcdee29.txt"));
        QVERIFY(!s.shown("Frame4"));
        c->setEditText(QString());
        QCOMPARE(App().NewExt, QStringLiteral("."));
        QCOMPARE(s.examples(), (QStringList{"abcdee29.lmn", "abcdee29", "abcdee29"}));
        c->setCurrentIndex(c->findText(QStringLiteral("pdf")));
        QCOMPARE(s.text("Label21"), QStringLiteral("abcdee29.pdf"));
        c->setEditText(QStringLiteral("tar.gz"));
        QCOMPARE(s.text("Label21"), QStringLiteral("abcdee29.tar.gz"));
        QVERIFY(s.messages().isEmpty());
    }

    // Toggling the group four times must not add the list again: it stays at fourteen entries in
    // this order, with txt current.
    void extensionListStaysFourteen()
    {
        Session s;
        s.open();
        for (int i = 0; i < 4; ++i) {
            s.choose("OPFExtYes");
            s.choose("OPFExtNo");
        }
        s.choose("OPFExtYes");
        QComboBox *c = s.get<QComboBox>("Combo1");
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        QCOMPARE(items, (QStringList{"gif", "jpg", "csv", "jpe", "mp3", "mpg", "wav", "doc", "ppt", "xls", "txt",
                                     "sys", "pdf", "bmp"}));
        QCOMPARE(c->currentText(), QStringLiteral("txt"));
    }

    // Cancel returns Form1 to its normal size with renaming set to No, and leaves Rules as they
    // were set until Form2 is opened again.
    void cancelThenReopen()
    {
        Session s;
        Form2 *f2 = s.open();
        s.choose("OPSrYes");
        s.choose("OPNum");
        s.type("Text1", QStringLiteral("5"));
        s.choose("OpSBK");
        s.choose("OPAdStYes");
        s.type("Text4", QStringLiteral("zz"));
        s.choose("OPFExtYes");
        s.get<QComboBox>("Combo1")->setEditText(QStringLiteral("doc"));

        s.get<QPushButton>("CmdCncl")->click();
        QVERIFY(!f2->isShown());
        QVERIFY(s.f1()->isShown());
        QVERIFY(!s.f1()->subWindow()->isMaximized());
        QVERIFY(s.f1()->Option3->isChecked());
        QCOMPARE(App().RenameOn, kOff);
        QCOMPARE(App().SetupAccepted, kOff);
        // The rules themselves stay as they were.
        QCOMPARE(Rules().SerializeOn, kOn);

        // Form2 is reused, not rebuilt. Reopening is what sets every group back to its off choice
        // and clears SerializeOn and the serial place, while the typed values and NewExt are kept.
        QCOMPARE(s.open(), f2);
        for (const char *off : {"OPSrNo", "OPAdStNo", "OPFExtNo", "OpSNrm", "OPRmvNo", "OPExNoCg"})
            QVERIFY2(s.checked(off), off);
        QCOMPARE(Rules().SerializeOn, kOff);
        QCOMPARE(Rules().SerialPlace, SerialPlaceKind::Rename);
        QCOMPARE(s.text("Text1"), QStringLiteral("5"));
        QCOMPARE(s.text("Text4"), QStringLiteral("zz"));
        QCOMPARE(App().NewExt, QStringLiteral(".doc"));
        QCOMPARE(s.examples(), (QStringList{"abcdee29.lmn", "abcdee29.lmn", "abcdee29.lmn"}));
        // Number format stays chosen inside the group.
        s.choose("OPSrYes");
        QVERIFY(s.checked("OPNum"));
        // The kept start of 5 with three files ends at 7, and the Rename place makes the number
        // the whole base name.
        QCOMPARE(s.text("Label21"), QStringLiteral("7.lmn"));
    }

    // Continue sets SetupAccepted and Form1's Yes option. FrmtF on x.txt at index 1, with start
    // "b" in capitals at the front and csv as the extension, gives Cx.csv, so the index is added
    // to the start.
    void continueThenReopen()
    {
        Session s;
        Form2 *f2 = s.open();
        s.choose("OPSrYes");
        s.choose("OpSFR");
        s.choose("OPBgCAP");
        s.type("Text2", QStringLiteral("b"));
        s.choose("OPFExtYes");
        s.get<QComboBox>("Combo1")->setEditText(QStringLiteral("csv"));

        s.get<QPushButton>("CmdCont")->click();
        QVERIFY(!f2->isShown());
        QVERIFY(s.f1()->isShown());
        QVERIFY(!s.f1()->subWindow()->isMaximized());
        QCOMPARE(App().RenameOn, kOn);
        QCOMPARE(App().SetupAccepted, kOn);
        QVERIFY(s.f1()->Option4->isChecked());
        QString name = QStringLiteral("x.txt");
        FrmtF(name, 1);
        QCOMPARE(name, QStringLiteral("Cx.csv"));

        s.open();
        for (const char *on : {"OPSrYes", "OPChr", "OPBgCAP", "OpSFR", "OPAdStNo", "OPFExtYes"})
            QVERIFY2(s.checked(on), on);
        QVERIFY(s.shown("Frame6") && s.shown("Frame9") && s.shown("Combo1"));
        QVERIFY(!s.shown("Frame4") && !s.shown("Frame11"));
        QCOMPARE(s.text("Text2"), QStringLiteral("B"));
        QCOMPARE(s.get<QComboBox>("Combo1")->currentText(), QStringLiteral("csv"));
        // Start B at the front gives Babcdee29 first and Dabcdee29 last, two steps on for three
        // files.
        QCOMPARE(s.examples(), (QStringList{"abcdee29.lmn", "Babcdee29.csv", "Dabcdee29.csv"}));
    }

    // Unlike the upper groups, Remove and Letter Case keep their choices across the menu's Cancel.
    // The menu's Continue then accepts the setup.
    void removeAndLettersSurviveCancel()
    {
        Session s;
        s.open();
        s.choose("OPRmvYes");
        s.choose("OPRFrnt");
        s.type("Text5", QStringLiteral("2"));
        s.choose("OPExSm");
        s.f2()->mnucncl->trigger();
        QVERIFY(s.f1()->isShown());
        s.open();
        QVERIFY(s.checked("OPRmvYes") && s.checked("OPRFrnt") && s.checked("OPExSm"));
        QVERIFY(s.shown("Frame5"));
        QCOMPARE(s.text("Text5"), QStringLiteral("2"));
        QCOMPARE(s.text("Label20"), QStringLiteral("cdee29.lmn"));
        s.f2()->mnuFrm2Contn->trigger();
        QCOMPARE(App().SetupAccepted, kOn);
        QVERIFY(s.f1()->isShown());
    }

    // The frame's own close control hands the main window back as Cancel does.
    void closingActsAsCancel()
    {
        Session s;
        Form2 *f2 = s.open();
        s.choose("OPSrYes");
        QVERIFY(f2->subWindow()->close());
        QVERIFY(!f2->isShown());
        QVERIFY(s.f1()->isShown());
        QVERIFY(!s.f1()->subWindow()->isMaximized());
        QCOMPARE(App().RenameOn, kOff);
        QVERIFY(s.f1()->Option3->isChecked());
        QCOMPARE(App().SetupAccepted, kOff);
        // Deferred deletions are flushed so that any deleteLater made on close would already have
        // run before the lookup below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(s.f2(), f2); // kept, not discarded
        QCOMPARE(s.open(), f2);
        QVERIFY(s.checked("OPSrNo"));
    }

    // After Continue, choosing No on Form1 turns renaming off but leaves the accepted rule in
    // Rules. Choosing Yes reopens Form2 with that rule still chosen.
    void noKeepsTheRules()
    {
        Session s;
        s.open();
        s.choose("OPAdStYes");
        s.f2()->CmdCont_Click();
        s.f1()->Option3->click();
        QCOMPARE(App().RenameOn, kOff);
        QCOMPARE(Rules().AddStringOn, kOn);
        QVERIFY(s.f1()->isShown());
        QVERIFY(!s.f2()->isShown());
        // "Yes" opens the window again and shows the kept rule.
        s.f1()->Option4->click();
        QVERIFY(s.f2()->isShown());
        QVERIFY(!s.f1()->isShown());
        QVERIFY(s.checked("OPAdStYes"));
        QCOMPARE(App().RenameOn, kOn);
    }

    // With Yes already chosen, Setup still opens Form2 and hides Form1.
    void setupWithYesAlreadyChosen()
    {
        Session s;
        s.open();
        s.f2()->CmdCont_Click();
        QVERIFY(s.f1()->Option4->isChecked());
        s.f1()->CmdRenFls->click();
        QVERIFY(s.f2()->isShown());
        QVERIFY(!s.f1()->isShown());
    }

    // Every panel shown and a long string to add: the window still fits a 1280 x 1024 screen.
    void findAndReplace()
    {
        Session s;
        s.open();
        QVERIFY(s.checked("OPFRNo"));
        QVERIFY(!s.shown("FrameFRD"));
        s.choose("OPFRYes");
        QVERIFY(s.shown("FrameFRD"));
        // Enabling the group selects the name-only scope.
        QVERIFY(s.checked("OPFRName"));
        // Nothing to find yet: Continue waits for it.
        QVERIFY(!s.get<QPushButton>("CmdCont")->isEnabled());
        // A regular expression with two groups whose replacement swaps them, so abcdee29 becomes
        // 29-abcdee.
        s.type("TextFind", QStringLiteral("([a-z]+)(\\d+)"));
        s.type("TextReplace", QStringLiteral("\\2-\\1"));
        QCOMPARE(s.examples(), (QStringList{"abcdee29.lmn", "29-abcdee.lmn", "29-abcdee.lmn"}));
        QVERIFY(s.get<QPushButton>("CmdCont")->isEnabled());
        QVERIFY(s.text("LabelFindError").isEmpty());

        // It comes before the other rules: the serial goes behind the replaced name.
        s.choose("OPSrYes");
        s.choose("OPNum");
        s.choose("OpSBK");
        // The serial number at the back follows the replaced text, running from 29-abcdee1 to
        // 29-abcdee3.
        QCOMPARE(s.examples(), (QStringList{"abcdee29.lmn", "29-abcdee1.lmn", "29-abcdee3.lmn"}));
        s.choose("OPSrNo");

        // With the name-only scope, "lmn" in the extension is not matched. The extension scope
        // then turns it into txt.
        s.type("TextFind", QStringLiteral("lmn"));
        s.type("TextReplace", QStringLiteral("txt"));
        QCOMPARE(s.text("Label20"), QStringLiteral("abcdee29.lmn")); // the name only
        s.choose("OPFRExt");
        QCOMPARE(s.text("Label20"), QStringLiteral("abcdee29.txt"));

        // An invalid expression: its error beside the box, and no way on but Cancel.
        s.type("TextFind", QStringLiteral("(lmn"));
        QVERIFY2(s.text("LabelFindError").contains(QLatin1String("missing closing parenthesis")),
                 qPrintable(s.text("LabelFindError")));
        QVERIFY(!s.get<QPushButton>("CmdCont")->isEnabled());
        s.f2()->mnuFrm2Contn_Click();
        QVERIFY(s.f2()->isVisibleTo(s.app.frame.get())); // the menu does not get past it either
        QCOMPARE(App().SetupAccepted, kOff);
        // Disabling the group lets the rules go on without it.
        s.choose("OPFRNo");
        QVERIFY(s.get<QPushButton>("CmdCont")->isEnabled());
        s.choose("OPFRYes");
        // A valid expression enables Continue again.
        s.type("TextFind", QStringLiteral("(lmn)"));
        QVERIFY(s.get<QPushButton>("CmdCont")->isEnabled());
        s.get<QPushButton>("CmdCont")->click();
        QCOMPARE(App().SetupAccepted, kOn);
        // Continue stores the find text and the extension scope in App().FindReplace, and
        // reopening shows them as they were left.
        QCOMPARE(App().FindReplace.find, QStringLiteral("(lmn)"));
        QVERIFY(App().FindReplace.extensionToo);

        // Reopened after Continue: shown as left.
        s.open();
        QVERIFY(s.checked("OPFRYes"));
        QVERIFY(s.checked("OPFRExt"));
        QCOMPARE(s.text("TextFind"), QStringLiteral("(lmn)"));
    }

    // Date taken is the first source chosen. The default format with the Rename place replaces the
    // whole base with ExampleDate, so the expected name is built by formatting that same
    // QDateTime.
    void dateInName()
    {
        Session s;
        s.open();
        QVERIFY(s.checked("OPDtNo"));
        QVERIFY(!s.shown("FrameDTD"));
        s.choose("OPDtTaken");
        QVERIFY(s.shown("FrameDTD"));
        QCOMPARE(s.text("TextDate"), QStringLiteral("yyyy-MM-dd_hhmmss"));
        QVERIFY(s.checked("OpDNrm"));
        const QDateTime when = App().ExampleDate;
        QVERIFY(when.isValid());
        QCOMPARE(s.text("Label20"), when.toString(QStringLiteral("yyyy-MM-dd_hhmmss")) + QStringLiteral(".lmn"));
        s.choose("OpDFR");
        // The Front place with yyyyMMdd_ puts the formatted date before the sample base name.
        s.type("TextDate", QStringLiteral("yyyyMMdd_"));
        QCOMPARE(s.text("Label20"), when.toString(QStringLiteral("yyyyMMdd_")) + QStringLiteral("abcdee29.lmn"));
        QVERIFY(s.text("LabelDateWarn").isEmpty());
        // A time with colons is legal text for the box, but drives refuse it: a warning says so.
        s.type("TextDate", QStringLiteral("hh:mm"));
        QVERIFY(!s.text("LabelDateWarn").isEmpty());
        // Quoted text in a Qt date format is literal, so 'x'yyyy has no colon and clears the
        // warning.
        s.type("TextDate", QStringLiteral("'x'yyyy"));
        QVERIFY(s.text("LabelDateWarn").isEmpty());
        s.choose("OPDtMod");
        // Changing the source keeps the Front place chosen earlier.
        QCOMPARE(App().DateName.source, DateSourceKind::Modified);
        QCOMPARE(App().DateName.place, SerialPlaceKind::Front);
        // Cancel puts the group back to Disable, as it does the groups above.
        s.get<QPushButton>("CmdCncl")->click();
        s.open();
        QVERIFY(s.checked("OPDtNo"));
        QCOMPARE(App().DateName.source, DateSourceKind::None);
    }

    // With a 300-character back string and the serialize, add and extension panels all shown,
    // Form2's minimum size hint must stay within 1260 by 900.
    void fitsTheScreen()
    {
        Session s;
        Form2 *f2 = s.open();
        s.choose("OPSrYes");
        s.choose("OPAdStYes");
        s.type("Text4", QString(300, QLatin1Char('w')));
        s.choose("OPFExtYes");
        const QSize need = f2->minimumSizeHint();
        QVERIFY2(need.width() <= 1260 && need.height() <= 900,
                 qPrintable(QStringLiteral("%1 x %2").arg(need.width()).arg(need.height())));
    }

    // Captions, tool tips and accessible names are compared word for word, so any change to these
    // texts must be made here as well.
    void captionsAndTips()
    {
        Session s;
        s.open();
        auto *text2 = s.get<QLineEdit>("Text2");
        QCOMPARE(text2->toolTip(), QStringLiteral("If you are trying to type \"a\" try typing \"ba\" then remove \"b\""));
        QCOMPARE(text2->accessibleName(), QStringLiteral("Start String"));
        QCOMPARE(s.get<QGroupBox>("Frame1")->title(), QStringLiteral("Serialize"));
        QCOMPARE(s.get<QGroupBox>("Frame1")->toolTip(),
                 QStringLiteral("Defiene the serial format and the starting string/number"));
        QCOMPARE(s.get<QGroupBox>("Frame4")->toolTip(),
                 QStringLiteral("Enter the number of characters to remove from the front and/or back"));
        QCOMPARE(s.get<QRadioButton>("OPExSm")->text(), QStringLiteral("Small Letter"));
        QCOMPARE(s.get<QComboBox>("Combo1")->accessibleName(), QStringLiteral("Select or enter extension"));
    }
};

QTEST_MAIN(TestForm2)
#include "tst_form2.moc"
