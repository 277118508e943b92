/*
 * Tests the base-26 numerals in which a is zero and z is 25, read and written without leading
 * zeros. The tests cover conversion both ways, exact round trips, refusal of values above
 * 2147483647, stripping of leading a's, the saturating power of 26 and a short counting run. Each
 * _data function builds a table whose rows Qt Test passes one at a time, through QFETCH, to the
 * test function of the same name.
 */
#include "engine/text/LetterSerial.h"

#include <QtTest>

class TestLetterSerial : public QObject {
    Q_OBJECT
private slots:
    void numberToLetters_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<bool>("error");
        QTest::newRow("0") << 0.0 << "a" << false;
        QTest::newRow("1") << 1.0 << "b" << false;
        QTest::newRow("25") << 25.0 << "z" << false;
        // 26 is one 26 plus zero, so it is b then a; a leading a would be a zero and is never
        // written.
        QTest::newRow("26") << 26.0 << "ba" << false;
        QTest::newRow("27") << 27.0 << "bb" << false;
        QTest::newRow("675") << 675.0 << "zz" << false;
        QTest::newRow("676") << 676.0 << "baa" << false;
        QTest::newRow("17575") << 17575.0 << "zzz" << false;
        QTest::newRow("17576") << 17576.0 << "baaa" << false;
        // 308915775 is 26^6 - 1, the largest six-letter value; one more needs a seventh letter.
        QTest::newRow("308915775") << 308915775.0 << "zzzzzz" << false;
        QTest::newRow("308915776") << 308915776.0 << "baaaaaa" << false;
        // 308915700 is 75 below zzzzzz, and 75 = 2*26 + 23, so the last letter falls from z (25)
        // to c (2) and the one before it from z to x (23).
        QTest::newRow("308915700") << 308915700.0 << "zzzzxc" << false;
        // 2147483647, the largest 32-bit signed value, is the largest value accepted; one more
        // gives the text ERROR and sets the flag.
        QTest::newRow("2147483647") << 2147483647.0 << "gytisyx" << false;
        QTest::newRow("2147483648") << 2147483648.0 << "ERROR" << true;
        QTest::newRow("far above") << 1e30 << "ERROR" << true;
        // The value is rounded to the nearest whole number first: 25.6 becomes 26, which is "ba".
        QTest::newRow("rounded to whole") << 25.6 << "ba" << false;
    }
    void numberToLetters()
    {
        QFETCH(double, value);
        QFETCH(QString, letters);
        QFETCH(bool, error);
        // The flag starts opposite to the expected value, so a row passes only if NumberToLetters
        // writes the flag on success as well as on failure.
        bool gotError = !error;
        QCOMPARE(NumberToLetters(value, &gotError), letters);
        QCOMPARE(gotError, error);
    }

    void lettersToNumber_data()
    {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<double>("value");
        QTest::newRow("a") << "a" << 0.0;
        // Leading a's are zeros and add nothing to the value.
        QTest::newRow("aa") << "aa" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("ab") << "ab" << 1.0;
        QTest::newRow("aab") << "aab" << 1.0;
        QTest::newRow("ba") << "ba" << 26.0;
        // Capitals read as the same digits as small letters.
        QTest::newRow("BA") << "BA" << 26.0;
        QTest::newRow("zz") << "zz" << 675.0;
        QTest::newRow("zzzzzz") << "zzzzzz" << 308915775.0;
        QTest::newRow("gytisyx") << "gytisyx" << 2147483647.0;
        // LettersToNumber has no upper limit of its own: it returns 2147483648, the value that
        // NumberToLetters refuses.
        QTest::newRow("gytisyy") << "gytisyy" << 2147483648.0;
        // Five hundred leading zeros must neither overflow nor change the value; only the digits
        // after them count.
        QTest::newRow("many leading a") << QString(500, QLatin1Char('a')) + "ba" << 26.0;
    }
    void lettersToNumber()
    {
        QFETCH(QString, letters);
        QFETCH(double, value);
        QCOMPARE(LettersToNumber(letters), value);
    }

    // Every numeral of up to three letters, and a sweep of larger values, read back exactly.
    void roundTripIsExact()
    {
        // Covers 0 through 18575: every numeral of one to three letters (up to 17575, zzz) and the
        // first thousand of four letters.
        for (qint64 v = 0; v < 17576 + 1000; ++v)
            QCOMPARE(LettersToNumber(NumberToLetters(double(v))), double(v));
        // Steps down from the largest accepted value by 21474, 100000 times, stopping above 83647,
        // so numerals of four to seven letters are sampled.
        for (qint64 v = 2147483647; v > 2147483647 - 100000 * 21474; v -= 21474)
            QCOMPARE(LettersToNumber(NumberToLetters(double(v))), double(v));
    }

    void backAndForth_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("aab") << "aab" << "b";
        QTest::newRow("Zz") << "Zz" << "zz";
        // Typing and writing back drops leading a's and lowers capitals; AAA is zero, which is
        // written as a single a.
        QTest::newRow("AAA") << "AAA" << "a";
    }
    void backAndForth()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QCOMPARE(NumberToLetters(LettersToNumber(typed)), written);
    }

    // A huge numeral stays too large instead of wrapping around to a small value.
    void longNumeralStaysTooLarge()
    {
        bool error = false;
        // Forty z's are far beyond any 64-bit integer; the double must still compare as too large
        // rather than wrap to a small value.
        QCOMPARE(NumberToLetters(LettersToNumber(QString(40, QLatin1Char('z'))), &error), QStringLiteral("ERROR"));
        QVERIFY(error);
        // b followed by thirty a's is 26^30, also far past the 32-bit limit.
        QVERIFY(LettersToNumber(QStringLiteral("b") + QString(30, QLatin1Char('a'))) > 2147483647.0);
    }

    void stripLeadingA_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        // Leading a's of either case are removed but never the last character, so "aa" keeps one
        // a; AAB giving b shows that the rest comes back in small letters.
        QTest::newRow("AAB") << "AAB" << "b";
        QTest::newRow("aa") << "aa" << "a";
        QTest::newRow("a") << "a" << "a";
        QTest::newRow("ba") << "ba" << "ba";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("Aba") << "Aba" << "ba";
    }
    void stripLeadingA()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        QCOMPARE(StripLeadingA(text), result);
    }

    void powerOf_data()
    {
        QTest::addColumn<int>("exponent");
        QTest::addColumn<qint64>("result");
        QTest::newRow("0") << 0 << qint64(1);
        QTest::newRow("1") << 1 << qint64(26);
        QTest::newRow("6") << 6 << qint64(308915776);
        QTest::newRow("7") << 7 << qint64(8031810176);
        // 26^13 still fits in 64 bits; 26^14, about 6.4e19, does not, so PowerOf returns the
        // largest qint64 instead.
        QTest::newRow("13") << 13 << qint64(2481152873203736576);
        QTest::newRow("saturates") << 14 << std::numeric_limits<qint64>::max();
    }
    void powerOf()
    {
        QFETCH(int, exponent);
        QFETCH(qint64, result);
        QCOMPARE(PowerOf(26, exponent), result);
    }

    void serialFromY()
    {
        // y is 24, so the four values are 24 to 27, crossing from one letter to two.
        const double start = LettersToNumber(QStringLiteral("y"));
        QStringList got;
        for (int i = 0; i < 4; ++i)
            got << NumberToLetters(start + i);
        QCOMPARE(got, (QStringList{"y", "z", "ba", "bb"}));
    }
};

QTEST_APPLESS_MAIN(TestLetterSerial)
#include "tst_letterserial.moc"
