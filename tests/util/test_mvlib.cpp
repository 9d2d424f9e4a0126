/*
 * Tests text helpers, rectangle ordering, form placement at the main window's corners and reading
 * values from a program's version table. Each data function holds the cases for the test slot of
 * the same name, which fetches one row at a time. The version tests read the built program named
 * by QUENLOW_SYNC_PATH, a file without a table, and a fixture whose table has no translation
 * record. Where the call reads the program path, they set it through ProgramPathOverride.
 */
#include "util/mvlib.h"

#include "platform/error.h"
#include "platform/program_folder.h"

#include <QWidget>
#include <QtTest>

namespace {

// The built program whose version table the version tests read.
const QString kProgram = QStringLiteral(QUENLOW_SYNC_PATH);

// Restores the program path however a test ends.
class ProgramPathOverride {
public:
    // The destructor resets the path when the scope ends, even when a QCOMPARE returns early.
    explicit ProgramPathOverride(const QString& path) { platform::setProgramFilePath(path); }
    ~ProgramPathOverride() { platform::setProgramFilePath(QString()); }
    // Not copyable, so only one object resets the path.
    ProgramPathOverride(const ProgramPathOverride&) = delete;
    ProgramPathOverride& operator=(const ProgramPathOverride&) = delete;
};

} // namespace

class TestMvlib : public QObject {
    Q_OBJECT
private slots:
    void normalizeSpaces_data();
    void normalizeSpaces();
    void getDelimitedField_data();
    void getDelimitedField();
    void getDelimitedFieldHugeIndex();
    void countChar_data();
    void countChar();
    void normalizeRect_data();
    void normalizeRect();
    void placeFormAtCorner_data();
    void placeFormAtCorner();
    void placeFormAtCornerWithoutWindows();

    void programVersionValues_data();
    void programVersionValues();
    void exeVersionIsTheFourPartVersion();
    void filesWithoutTableGiveEmptyText();
    void tableWithoutTranslationRaises();
};

// Blanks and control characters are stripped from the ends; inside, only runs of plain blanks
// shrink to one, and a tab breaks a run. Full-width blanks stay everywhere, ends included. For
// example, "a  \t  b" gives "a \t b": the run on each side of the tab becomes one blank.
void TestMvlib::normalizeSpaces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks only") << "    "
                                 << "";
    QTest::newRow("runs inside") << "  a   b  c "
                                 << "a b c";
    QTest::newRow("control characters at the ends") << "\t\r\n a b\t\n"
                                                    << "a b";
    QTest::newRow("tab inside stays") << "a\tb"
                                      << "a\tb";
    QTest::newRow("tab does not end a run") << "a \t b"
                                            << "a \t b";
    QTest::newRow("blank run around a tab") << "a  \t  b"
                                            << "a \t b";
    QTest::newRow("full-width blank stays") << "\u3000a\u3000\u3000b\u3000"
                                            << "\u3000a\u3000\u3000b\u3000";
    QTest::newRow("Japanese text") << " 地番  図 "
                                   << "地番 図";
}

void TestMvlib::normalizeSpaces() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(NormalizeSpaces(text), expected);
}

// Fields count from 1; index 0, negative indexes and fields past the end give empty text. Only the
// blank delimiter normalises the text first, so "  a   b  " splits into a and b. Other delimiters
// keep empty fields, and an empty delimiter gives the whole text as field 1.
void TestMvlib::getDelimitedField_data() {
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    QTest::newRow("colour field 1") << ":"
                                    << "255:0:0" << 1 << "255";
    QTest::newRow("colour field 3") << ":"
                                    << "255:0:0" << 3 << "0";
    QTest::newRow("colour field 4") << ":"
                                    << "255:0:0" << 4 << "";
    QTest::newRow("index 0") << ":"
                             << "255:0:0" << 0 << "";
    QTest::newRow("negative index") << ":"
                                    << "255:0:0" << -1 << "";
    QTest::newRow("empty field between") << ":"
                                         << "a::b" << 2 << "";
    QTest::newRow("field after empty one") << ":"
                                           << "a::b" << 3 << "b";
    QTest::newRow("trailing delimiter") << ":"
                                        << "a:" << 2 << "";
    QTest::newRow("leading delimiter") << ":"
                                       << ":a" << 1 << "";
    QTest::newRow("blank split normalises") << " "
                                            << "  a   b  " << 2 << "b";
    QTest::newRow("blank split field 1") << " "
                                         << "  a   b  " << 1 << "a";
    QTest::newRow("blank split field 3") << " "
                                         << "  a   b  " << 3 << "";
    QTest::newRow("colon split does not normalise") << ":"
                                                    << "  a   b  " << 1 << "  a   b  ";
    QTest::newRow("scale numerator") << "/"
                                     << "1/500" << 1 << "1";
    QTest::newRow("scale denominator") << "/"
                                       << "1/500" << 2 << "500";
    QTest::newRow("no delimiter field 1") << "/"
                                          << "1000" << 1 << "1000";
    QTest::newRow("no delimiter field 2") << "/"
                                          << "1000" << 2 << "";
    QTest::newRow("date format after keyword") << ":"
                                               << "@DATETIME@:yyyy/mm/dd" << 2 << "yyyy/mm/dd";
    QTest::newRow("empty text") << ":"
                                << "" << 1 << "";
    QTest::newRow("empty delimiter") << ""
                                     << "a:b" << 1 << "a:b";
    QTest::newRow("Japanese fields") << "："
                                     << "東：西" << 2 << "西";
}

void TestMvlib::getDelimitedField() {
    QFETCH(QString, delimiter);
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QString, expected);
    const QString field = GetDelimitedField(delimiter, text, index);
    QCOMPARE(field, expected);
}

void TestMvlib::getDelimitedFieldHugeIndex() {
    // Fields past the end are empty without walking the index through.
    QCOMPARE(GetDelimitedField(":", "1:2", std::numeric_limits<int>::max()), QString());
}

// Counts a single character; an empty or two-character ch gives 0, even though "::" occurs in
// "::::".
void TestMvlib::countChar_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ch");
    QTest::addColumn<int>("expected");
    QTest::newRow("scale colon") << "1:1000"
                                 << ":" << 1;
    QTest::newRow("colon first") << ":1000"
                                 << ":" << 1;
    QTest::newRow("scale slash absent") << "1:1000"
                                        << "/" << 0;
    QTest::newRow("several") << "a:b:c::"
                             << ":" << 4;
    QTest::newRow("empty text") << ""
                                << ":" << 0;
    QTest::newRow("Japanese") << "東西東"
                              << "東" << 2;
    QTest::newRow("empty ch") << "abc"
                              << "" << 0;
    QTest::newRow("ch of two characters") << "::::"
                                          << "::" << 0;
}

void TestMvlib::countChar() {
    QFETCH(QString, text);
    QFETCH(QString, ch);
    QFETCH(int, expected);
    QCOMPARE(CountChar(text, ch), expected);
}

// Each row gives the same rectangle from corners in a different order.
void TestMvlib::normalizeRect_data() {
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("y1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<double>("y2");
    QTest::newRow("ordered") << -10.5 << 20.0 << 30.0 << 40.25;
    QTest::newRow("reversed") << 30.0 << 40.25 << -10.5 << 20.0;
    QTest::newRow("mixed") << -10.5 << 40.25 << 30.0 << 20.0;
}

void TestMvlib::normalizeRect() {
    QFETCH(double, x1);
    QFETCH(double, y1);
    QFETCH(double, x2);
    QFETCH(double, y2);
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    NormalizeRect({x1, y1}, {x2, y2}, minX, minY, maxX, maxY);
    QCOMPARE(minX, -10.5);
    QCOMPARE(minY, 20.0);
    QCOMPARE(maxX, 30.0);
    QCOMPARE(maxY, 40.25);

    // Equal corners give a rectangle of zero size, with min and max the same.
    NormalizeRect({5, 7}, {5, 7}, minX, minY, maxX, maxY);
    QCOMPARE(minX, 5.0);
    QCOMPARE(maxX, 5.0);
    QCOMPARE(minY, 7.0);
    QCOMPARE(maxY, 7.0);
}

// Bottom right gives 100 + 800 - 200 - 5 = 695 and 50 + 600 - 100 - 5 = 545, a 5-pixel margin
// inside the main window. Past the edge, 1595 and 1195 would leave the screen, so the form is kept
// at 1400, 1000; above the screen, -295 and -205 become 0, 0.
void TestMvlib::placeFormAtCorner_data() {
    QTest::addColumn<QString>("corner");
    QTest::addColumn<QPoint>("expected");
    QTest::addColumn<QRect>("main");
    // Main window at (100, 50), 800 x 600 unless given; form 200 x 100, first
    // at (7, 9); the screen is 1600 x 1100. A form is kept on the screen.
    QTest::newRow("bottom right") << "右下" << QPoint(100 + 800 - 200 - 5, 50 + 600 - 100 - 5)
                                  << QRect();
    QTest::newRow("bottom left") << "左下" << QPoint(100 + 5, 50 + 600 - 100 - 5) << QRect();
    QTest::newRow("top right") << "右上" << QPoint(100 + 800 - 200 - 5, 50 + 5) << QRect();
    QTest::newRow("top left is not a corner") << "左上" << QPoint(7, 9) << QRect();
    QTest::newRow("bottom right of a main window past the screen's edge")
        << "右下" << QPoint(1600 - 200, 1100 - 100) << QRect(1000, 700, 800, 600);
    QTest::newRow("bottom left of a main window above the screen")
        << "左下" << QPoint(0, 0) << QRect(-300, -700, 800, 600);
    QTest::newRow("empty") << "" << QPoint(7, 9) << QRect();
    // Corners must match exactly: a trailing blank is enough to miss.
    QTest::newRow("near miss") << "右下 " << QPoint(7, 9) << QRect();
}

void TestMvlib::placeFormAtCorner() {
    QFETCH(QString, corner);
    QFETCH(QPoint, expected);
    QFETCH(QRect, main);
    // Rows with a null rectangle use the default 100, 50, 800 x 600 main window.
    if (main.isNull())
        main = QRect(100, 50, 800, 600);
    // Unshown windows have no frame here, so outer bounds equal the geometry.
    QWidget mainForm;
    mainForm.setGeometry(main);
    QWidget form;
    form.setGeometry(7, 9, 200, 100);
    PlaceFormAtCorner(&form, &mainForm, corner);
    QCOMPARE(form.frameGeometry().topLeft(), expected);
    QCOMPARE(form.frameGeometry().size(), QSize(200, 100));
    // Placing the form must not move the main window.
    QCOMPARE(mainForm.frameGeometry(), main);
}

// A null form or a null main window leaves the form untouched.
void TestMvlib::placeFormAtCornerWithoutWindows() {
    QWidget form;
    form.setGeometry(7, 9, 200, 100);
    PlaceFormAtCorner(&form, nullptr, QStringLiteral("右下"));
    PlaceFormAtCorner(nullptr, &form, QStringLiteral("右下"));
    QCOMPARE(form.geometry(), QRect(7, 9, 200, 100));
}

// Rows name the key by its index in the table's key order; 12 and 255 lie past the keys and give
// empty text, as do keys that have no value.
void TestMvlib::programVersionValues_data() {
    QTest::addColumn<int>("keyIndex");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0 Comments") << 0 << "";
    QTest::newRow("1 CompanyName") << 1 << QStringLiteral(QUENLOW_COMPANY_NAME);
    QTest::newRow("2 FileDescription") << 2 << "GIS Quenlow Synchronize";
    QTest::newRow("3 FileVersion") << 3 << QStringLiteral(QUENLOW_FILE_VERSION);
    QTest::newRow("4 InternalName") << 4 << QStringLiteral(QUENLOW_UPDATE_URL);
    QTest::newRow("7 OriginalFilename") << 7 << "quenlow_sync";
    QTest::newRow("9 ProductName") << 9 << "GIS Quenlow Synchronize";
    QTest::newRow("10 ProductVersion") << 10 << QStringLiteral(QUENLOW_FILE_VERSION);
    QTest::newRow("11 SpecialBuild") << 11 << "";
    QTest::newRow("12 outside the table") << 12 << "";
    QTest::newRow("255 outside the table") << 255 << "";
}

void TestMvlib::programVersionValues() {
    QFETCH(int, keyIndex);
    QFETCH(QString, expected);
    // The row's int is cast to the quint8 the call takes; 255 still fits.
    QCOMPARE(GetFileVersionValue(kProgram, static_cast<quint8>(keyIndex)), expected);
}

// GetExeVersionValue reads the file set as the program path; the value must have four dotted parts
// and no embedded NUL character.
void TestMvlib::exeVersionIsTheFourPartVersion() {
    const ProgramPathOverride program(kProgram);
    const QString version = GetExeVersionValue(3);
    QCOMPARE(version, QStringLiteral(QUENLOW_FILE_VERSION));
    QCOMPARE(version.split(QLatin1Char('.')).size(), 4);
    QVERIFY(!version.contains(QChar(0)));
}

// A file without a table, a missing file and an empty path all give empty text, not an exception.
void TestMvlib::filesWithoutTableGiveEmptyText() {
    QCOMPARE(GetFileVersionValue(QStringLiteral("/bin/sh"), 3), QString());
    QCOMPARE(GetFileVersionValue(QStringLiteral("/nonexistent/quenlow_sync"), 4), QString());
    QCOMPARE(GetFileVersionValue(QString(), 3), QString());
    {
        const ProgramPathOverride program(QStringLiteral("/bin/sh"));
        QCOMPARE(GetExeVersionValue(3), QString());
    }
}

// A table without its translation record raises platform::Error; QFAIL is reached only if nothing
// is thrown.
void TestMvlib::tableWithoutTranslationRaises() {
    const QString fixture = QStringLiteral(QUENLOW_NO_TRANSLATION_FIXTURE);
    try {
        GetFileVersionValue(fixture, 3);
        QFAIL("no error raised");
    } catch (const platform::Error& e) {
        QCOMPARE(e.message(), QStringLiteral("情報の取得に失敗しました"));
    }
    // The same error through the program path, with a different key.
    const ProgramPathOverride program(fixture);
    QVERIFY_THROWS_EXCEPTION(platform::Error, GetExeVersionValue(4));
}

QTEST_MAIN(TestMvlib)
#include "test_mvlib.moc"
