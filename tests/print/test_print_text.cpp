// The print form's texts: the print scale read from what the user typed, the
// keywords of the template texts and the date formats the stored texts use.

#include "platform/error.h"
#include "print/print_text.h"

#include <QtTest>
#include <cmath>

// Each case gives one print-text function a fixed input and checks the exact output, so the rows
// set out the rules those functions keep.
class TestPrintText : public QObject {
    Q_OBJECT
private slots:
    void parseScale_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("ratio");
        // "1/N" and "1:N" both give the ratio 1/N, so "1/500" is 0.002. A bare decimal is taken as
        // the ratio itself, and so is a bare integer: "500" stays 500 rather than becoming 1/500.
        QTest::newRow("slash") << "1/500" << 0.002;
        QTest::newRow("colon") << "1:2500" << 0.0004;
        QTest::newRow("ratio") << "0.002" << 0.002;
        QTest::newRow("plain integer") << "500" << 500.0;
        QTest::newRow("blanks around parts") << " 1 / 1000 " << 0.001;
        // Only the first two fields count, so "1/500/7" still reads as 1/500.
        QTest::newRow("third field ignored") << "1/500/7" << 0.002;
        // When a slash is present it is the separator. In "1/250:3" and "2:1/400" one side is then
        // not a number, and the text falls back.
        QTest::newRow("slash before colon") << "1/250:3" << 1.0 / 1000;
        QTest::newRow("slash wins over colon") << "2:1/400" << 1.0 / 1000;
        // Every text that cannot be read falls back to 1/1000 (0.001) rather than failing or
        // dividing by zero. This includes a zero denominator, and full-width digits are not read
        // as digits.
        QTest::newRow("no numerator") << "/500" << 0.001;
        QTest::newRow("no denominator") << "1/" << 0.001;
        QTest::newRow("letter in fraction") << "1/5O0" << 0.001;
        QTest::newRow("decimal in fraction") << "1/2.5" << 0.001;
        QTest::newRow("bad first, good second") << "x:2500" << 0.001;
        QTest::newRow("zero denominator") << "1/0" << 0.001;
        QTest::newRow("zero colon") << "1:0" << 0.001;
        QTest::newRow("garbage") << "縮尺" << 0.001;
        QTest::newRow("empty") << "" << 0.001;
        QTest::newRow("full-width digits") << "１/５００" << 0.001;
    }
    // The finiteness check comes first, so an infinite or NaN result is reported with its input.
    // qFuzzyCompare absorbs rounding in ratios such as 1/2500.
    void parseScale() {
        QFETCH(QString, text);
        QFETCH(double, ratio);
        const double got = ParseScale(text);
        QVERIFY2(std::isfinite(got), qPrintable(text));
        QVERIFY2(qFuzzyCompare(got, ratio),
                 qPrintable(QStringLiteral("%1 -> %2").arg(text).arg(got)));
    }

    void expandPrintText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // PRINTSCALE and PROJECTNAME are replaced only when they are the whole text, matched with
        // ASCII case folding. The print scale is inserted exactly as typed, letter O included, and
        // is never parsed.
        QTest::newRow("print scale as typed") << "@PRINTSCALE@"
                                              << "1/5OO";
        QTest::newRow("print scale lower case") << "@printscale@"
                                                << "1/5OO";
        QTest::newRow("print scale with blank") << " @PRINTSCALE@"
                                                << " @PRINTSCALE@";
        QTest::newRow("print scale inside") << "縮尺 @PRINTSCALE@"
                                            << "縮尺 @PRINTSCALE@";
        QTest::newRow("view scale") << "@ViewScale@"
                                    << "1:2500";
        QTest::newRow("project name") << "@PROJECTNAME@"
                                      << "みどり町";
        QTest::newRow("full-width letters do not fold") << "@ＰＲＯＪＥＣＴＮＡＭＥ@"
                                                        << "@ＰＲＯＪＥＣＴＮＡＭＥ@";
        // DATETIME is found anywhere in the text and the text before it is dropped. The format
        // runs from its colon to the next colon, "mm" after an hour field means minutes, and
        // quoted text is copied as it stands.
        QTest::newRow("date format") << "@DATETIME@:yyyy/mm/dd"
                                     << "2024/03/05";
        QTest::newRow("date lower case") << "@datetime@:yyyy年m月d日"
                                         << "2024年3月5日";
        QTest::newRow("text before is dropped") << "印刷日 @DATETIME@:yyyy-mm-dd"
                                                << "2024-03-05";
        QTest::newRow("format cut at colon") << "@DATETIME@:hh:nn"
                                             << "07";
        QTest::newRow("minutes after hour") << "@DATETIME@:hh時mm分"
                                            << "07時08分";
        QTest::newRow("quoted text") << "@DATETIME@:'yy'yy"
                                     << "yy24";
        QTest::newRow("plain text") << "みどり町 新旧比較図"
                                    << "みどり町 新旧比較図";
        QTest::newRow("empty") << ""
                               << "";
    }
    void expandPrintText() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // A fixed moment, 2024-03-05 07:08:09, makes the expected dates exact. The arguments after
        // the text are the print scale, the view scale and the project name, in that order.
        const QDateTime now(QDate(2024, 3, 5), QTime(7, 8, 9));
        QCOMPARE(ExpandPrintTextWith(text, QStringLiteral("1/5OO"), QStringLiteral("1:2500"),
                                     QStringLiteral("みどり町"), now),
                 expected);
    }

    void dateTimeWithoutFormat() {
        // With no format the result follows the system locale, so it is compared against QLocale's
        // own short date: the date, a space, then a time showing the minutes. At midnight
        // FormatDateTime gives the date alone.
        const QLocale locale;
        const QDateTime noon(QDate(2024, 3, 5), QTime(12, 30, 0));
        const QString text = ExpandPrintTextWith(QStringLiteral("@DATETIME@"), {}, {}, {}, noon);
        QVERIFY2(text.startsWith(locale.toString(noon.date(), QLocale::ShortFormat) + ' '),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("30")), qPrintable(text));
        const QDateTime midnight(QDate(2024, 3, 5), QTime(0, 0));
        QCOMPARE(FormatDateTime({}, midnight),
                 locale.toString(midnight.date(), QLocale::ShortFormat));
    }

    void strToFloat_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        // Blanks around the number are accepted; empty text, words and values that overflow to
        // infinity are rejected.
        QTest::newRow("decimal") << "-12345.678" << true << -12345.678;
        QTest::newRow("blanks") << "  42 " << true << 42.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("word") << "abc" << false << 0.0;
        QTest::newRow("infinite") << "1e999" << false << 0.0;
    }
    void strToFloat() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        // Valid rows must return without throwing. Invalid rows must throw platform::Error, and
        // its message quotes the input text.
        try {
            const double got = StrToFloat(text);
            QVERIFY(ok);
            QCOMPARE(got, value);
        } catch (const platform::Error& e) {
            QVERIFY(!ok);
            QCOMPARE(e.message(),
                     QStringLiteral("'%1' は正しい浮動小数点値ではありません").arg(text));
        }
    }
};

QTEST_MAIN(TestPrintText)
#include "test_print_text.moc"
