/*
 * Qt Test cases for the platform helpers: number texts in the default locale, the forms StrToInt
 * accepts and refuses, line breaks in messages, real message boxes answered from a timer, errors
 * raised in handlers, and Windows file filters turned into Qt name filters. Message tests install
 * a ScopedMessageSink that captures kind and text; without a sink, showMessage and askYesNo open a
 * modal QMessageBox. LocaleOverride sets the default locale for one run and resets it to C
 * afterwards.
 */
#include "platform/error.h"
#include "platform/file_filter.h"
#include "platform/format.h"
#include "platform/message_box.h"

#include <QAbstractButton>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

// Sets the default locale for one test.
class LocaleOverride {
public:
    explicit LocaleOverride(const QLocale& locale) { QLocale::setDefault(locale); }
    // Resetting to C at scope end keeps later rows from inheriting the locale.
    ~LocaleOverride() { QLocale::setDefault(QLocale::c()); }
    LocaleOverride(const LocaleOverride&) = delete;
    LocaleOverride& operator=(const LocaleOverride&) = delete;
};

class TestFormatAndMessages : public QObject {
    Q_OBJECT
private slots:
    void zoomAndPositionTexts_data();
    void zoomAndPositionTexts();
    void strToInt_data();
    void strToInt();
    void strToIntRejects_data();
    void strToIntRejects();
    void messageLineBreaks();
    void messageBoxShown_data();
    void messageBoxShown();
    void errorsOfHandlers();
    void windowsFileFilters_data();
    void windowsFileFilters();
};

void TestFormatAndMessages::zoomAndPositionTexts_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("fixed");
    QTest::newRow("japanese") << QLocale(QLocale::Japanese, QLocale::Japan)
                              << QStringLiteral("0.91 px | 13.71 twp | 1:4134")
                              << QStringLiteral("X : -6534.6500 | Y : 12345678.0000")
                              << QStringLiteral("1234.568");
    // A comma separator, and no group separator in large numbers.
    QTest::newRow("german") << QLocale(QLocale::German, QLocale::Germany)
                            << QStringLiteral("0,91 px | 13,71 twp | 1:4134")
                            << QStringLiteral("X : -6534,6500 | Y : 12345678,0000")
                            << QStringLiteral("1234,568");
}

void TestFormatAndMessages::zoomAndPositionTexts() {
    QFETCH(QLocale, locale);
    QFETCH(QString, zoom);
    QFETCH(QString, position);
    QFETCH(QString, fixed);
    LocaleOverride use(locale);
    // The zoom text rounds to two decimals (0.9149 becomes 0.91, 13.7149 becomes 13.71) and keeps
    // the scale text as given; positions take four decimals.
    QCOMPARE(platform::formatZoomInfo(0.9149, 13.7149, QStringLiteral("1:4134")), zoom);
    QCOMPARE(platform::formatMapPosition(-6534.65, 12345678), position);
    QCOMPARE(platform::formatFixed(1234.5678, 3), fixed);
}

void TestFormatAndMessages::strToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << QStringLiteral("50") << 50;
    QTest::newRow("negative") << QStringLiteral("-20") << -20;
    QTest::newRow("plus and leading blanks") << QStringLiteral("  +7") << 7;
    // Both the $ prefix and the 0x prefix mean hex.
    QTest::newRow("delphi hex") << QStringLiteral("$1F") << 31;
    QTest::newRow("c hex") << QStringLiteral("0x10") << 16;
    // $FFFFFFFF fills 32 bits and wraps to -1, while $1FFFFFFFF needs more bits and is refused.
    QTest::newRow("hex all bits") << QStringLiteral("$FFFFFFFF") << -1;
    QTest::newRow("largest") << QStringLiteral("2147483647") << 2147483647;
}

void TestFormatAndMessages::strToInt() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(platform::StrToInt(text), value);
}

// Refused inputs: empty, blank, a word, a decimal, trailing blanks, one past the int maximum, a
// bare $, hex wider than 32 bits, and full-width digits.
void TestFormatAndMessages::strToIntRejects_data() {
    QTest::addColumn<QString>("text");
    for (const char* text :
         {"", " ", "fast", "1.5", "12 ", "2147483648", "$", "$1FFFFFFFF", "１２"})
        QTest::newRow(text) << QString::fromUtf8(text);
}

void TestFormatAndMessages::strToIntRejects() {
    QFETCH(QString, text);
    try {
        platform::StrToInt(text);
        QFAIL("no error raised");
    } catch (const platform::Error& error) {
        // The error text quotes the input as it was given.
        QCOMPARE(error.message(), QStringLiteral("'%1' は整数ではありません").arg(text));
    }
}

void TestFormatAndMessages::messageLineBreaks() {
    QList<std::pair<platform::MessageKind, QString>> received;
    // While in scope, the sink receives every message instead of a box.
    platform::ScopedMessageSink sink([&received](platform::MessageKind kind, const QString& text) {
        received.append({kind, text});
    });
    platform::showMessage(platform::MessageKind::Warning,
                          QStringLiteral("一行目\r二行目\r\n三行目"));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0].first, platform::MessageKind::Warning);
    // A lone CR and a CRLF both become LF.
    QCOMPARE(received[0].second, QStringLiteral("一行目\n二行目\n三行目"));
}

void TestFormatAndMessages::messageBoxShown_data() {
    QTest::addColumn<bool>("onTopWindow");
    QTest::addColumn<bool>("question");
    QTest::newRow("plain") << false << false;
    QTest::newRow("a window kept on top is shown") << true << false;
    QTest::newRow("question, a window kept on top is shown") << true << true;
}

void TestFormatAndMessages::messageBoxShown() {
    QFETCH(bool, onTopWindow);
    QFETCH(bool, question);
    // A tool window kept on top; some rows show it, to test that the box then stays on top as
    // well.
    QWidget progress(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    if (onTopWindow) {
        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress));
    }
    // Without a sink a real modal box comes up; answer it from the event loop.
    QString shownText;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    bool shownOnTop = false;
    // Runs once the modal box's own event loop is going; it records the box, then clicks Yes or Ok
    // to close it.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        shownText = box->text();
        shownIcon = box->icon();
        shownOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        box->button(question ? QMessageBox::Yes : QMessageBox::Ok)->click();
    });
    if (question) {
        QVERIFY(platform::askYesNo(QStringLiteral("読めません\rもう一度")));
    } else {
        platform::showMessage(platform::MessageKind::Error, QStringLiteral("読めません\rもう一度"));
    }
    QCOMPARE(shownText, QStringLiteral("読めません\nもう一度"));
    QCOMPARE(shownIcon, question ? QMessageBox::Question : QMessageBox::Critical);
    // The box carries WindowStaysOnTopHint only when a window kept on top is showing.
    QCOMPARE(shownOnTop, onTopWindow);
}

void TestFormatAndMessages::errorsOfHandlers() {
    QStringList received;
    platform::ScopedMessageSink sink(
        [&received](platform::MessageKind, const QString& text) { received << text; });
    bool after = false;
    // A platform::Error and a std::exception are both caught and shown by their text, and a
    // handler that throws nothing still runs.
    platform::runShowingErrors([] { throw platform::Error(QStringLiteral("書き込めません")); });
    platform::runShowingErrors([] { throw std::runtime_error("plain"); });
    platform::runShowingErrors([&after] { after = true; });
    QCOMPARE(received, (QStringList{QStringLiteral("書き込めません"), QStringLiteral("plain")}));
    QVERIFY(after);
}

void TestFormatAndMessages::windowsFileFilters_data() {
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QStringList>("qt");
    // Each description stays and its patterns follow in brackets, with semicolons turned into
    // spaces and *.* turned into *.
    QTest::newRow("two patterns and all files")
        << QStringLiteral("図面(*.a;*.b)|*.a;*.b|全て(*.*)|*.*")
        << QStringList{QStringLiteral("図面(*.a;*.b) (*.a *.b)"), QStringLiteral("全て(*.*) (*)")};
    // A description with no pattern after it is dropped.
    QTest::newRow("description without patterns")
        << QStringLiteral("図面|*.tpl|説明だけ") << QStringList{QStringLiteral("図面 (*.tpl)")};
    // A filter whose pattern part is empty is dropped.
    QTest::newRow("empty pattern part")
        << QStringLiteral("図面||全て|*") << QStringList{QStringLiteral("全て (*)")};
    QTest::newRow("empty") << QString() << QStringList();
}

void TestFormatAndMessages::windowsFileFilters() {
    QFETCH(QString, windows);
    QFETCH(QStringList, qt);
    QCOMPARE(platform::nameFiltersFromWindows(windows), qt);
}

QTEST_MAIN(TestFormatAndMessages)
#include "test_format_and_messages.moc"
