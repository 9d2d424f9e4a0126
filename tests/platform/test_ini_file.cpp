#include "testsupport.h"

#include "platform/error.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString work = QStringLiteral("作業環境");
const QString print = QStringLiteral("印刷設定");

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Lowers the file-size limit for as long as it lives, so that writes fail
// even for root, for whom permissions do not.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int);
};

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void firstWriteKeepsOrderOfFirstWrites();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void emptyValueIsNotMissing();
    void numbersAndBooleans_data();
    void numbersAndBooleans();
    void filesOfTheWindowsProgram_data();
    void filesOfTheWindowsProgram();
    void windowsQuotingAndBlanksAreRead();
    void everyCallSeesTheFile();
    void readingNeverCreatesTheFile();
    void unwritableFolderRaises();
    void failedWriteKeepsTheOldFile();
    void unreadableOrReadOnlyFileIsNotReplaced();
};

void TestIniFile::firstWriteKeepsOrderOfFirstWrites() {
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    platform::TIniFile ini(path);
    // The order of the shut-down: print form, window 2, window 1, settings.
    ini.WriteString(print, QStringLiteral("テンプレートファイル名"), QString());
    ini.WriteInteger(print, QStringLiteral("プリンタインデックス"), -1);
    ini.WriteInteger(work, QStringLiteral("レイヤーレジェンドパネル２の幅"), 200);
    ini.WriteString(work, QStringLiteral("ウィンドウ描画遅延速度２"), QStringLiteral("50"));
    ini.WriteInteger(work, QStringLiteral("レイヤーレジェンドパネル１の幅"), 180);
    ini.WriteString(work, QStringLiteral("ウィンドウ描画遅延速度１"), QStringLiteral("50"));
    ini.WriteBool(work, QStringLiteral("航空写真自動表示１：画面外自動クリア"), true);
    // Rewritten keys stay where they were.
    ini.WriteInteger(print, QStringLiteral("プリンタインデックス"), 2);
    ini.WriteString(work, QStringLiteral("ウィンドウ描画遅延速度２"), QStringLiteral("75"));
    ini.WriteBool(work, QStringLiteral("航空写真自動表示１：画面外自動クリア"), false);

    const QByteArray bytes = readAll(path);
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    // One empty line between sections, none at the top or the end.
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    const QStringList expected = {
        QStringLiteral("[印刷設定]"),
        QStringLiteral("テンプレートファイル名="),
        QStringLiteral("プリンタインデックス=2"),
        QString(),
        QStringLiteral("[作業環境]"),
        QStringLiteral("レイヤーレジェンドパネル２の幅=200"),
        QStringLiteral("ウィンドウ描画遅延速度２=75"),
        QStringLiteral("レイヤーレジェンドパネル１の幅=180"),
        QStringLiteral("ウィンドウ描画遅延速度１=50"),
        QStringLiteral("航空写真自動表示１：画面外自動クリア=0"),
        QString(), // the end of the last line
    };
    QCOMPARE(lines, expected);
}

void TestIniFile::valuesRoundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString();
    QTest::newRow("plain") << QStringLiteral("255:0:0");
    QTest::newRow("long") << QString(5000, QLatin1Char('x')) + QStringLiteral("末尾");
    QTest::newRow("outer blanks") << QStringLiteral("  lead and trail  ");
    QTest::newRow("outer tabs") << QStringLiteral("\tx\t");
    QTest::newRow("full-width blanks") << QStringLiteral("　図郭　");
    QTest::newRow("only blanks") << QStringLiteral("   ");
    QTest::newRow("separators") << QStringLiteral("a=b;c#d [e]");
    QTest::newRow("comment starts") << QStringLiteral(";not a comment");
    QTest::newRow("hash start") << QStringLiteral("#1");
    QTest::newRow("double quoted") << QStringLiteral("\"quoted\"");
    QTest::newRow("single quoted") << QStringLiteral("'quoted'");
    QTest::newRow("lone quote") << QStringLiteral("\"");
    QTest::newRow("inner quotes") << QStringLiteral("say \"hi\" now");
    QTest::newRow("looks escaped") << QStringLiteral("\\\"abc\"");
    QTest::newRow("backslashes") << QStringLiteral("C:\\写真\\2024\\");
    QTest::newRow("escape-like") << QStringLiteral("\\n\\u0041");
    QTest::newRow("multi-line") << QStringLiteral("line 1\nline 2\r\n\\n\n");
    QTest::newRow("control") << QStringLiteral("a") + QChar(0) + QStringLiteral("b\x01");
    QTest::newRow("here-doc marker") << QStringLiteral("<<<END_OF_TEXT");
    QTest::newRow("japanese") << QStringLiteral("航空写真（個別）：～①－");
    QTest::newRow("section line") << QStringLiteral("[作業環境]");
}

void TestIniFile::valuesRoundTrip() {
    QFETCH(QString, value);
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    platform::TIniFile(path).WriteString(work, QStringLiteral("前"), QStringLiteral("before"));
    platform::TIniFile(path).WriteString(work, QStringLiteral("キー"), value);
    platform::TIniFile(path).WriteString(work, QStringLiteral("後"), QStringLiteral("after"));

    const platform::TIniFile ini(path);
    QCOMPARE(ini.ReadString(work, QStringLiteral("キー"), QStringLiteral("default")), value);
    QCOMPARE(ini.ReadString(work, QStringLiteral("前"), QString()), QStringLiteral("before"));
    QCOMPARE(ini.ReadString(work, QStringLiteral("後"), QString()), QStringLiteral("after"));
    // One line per key, whatever the value holds.
    QCOMPARE(readAll(path).count('\n'), 4);
}

void TestIniFile::emptyValueIsNotMissing() {
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    writeAll(path, "[作業環境]\n2次元ズームイン率=\n");
    const platform::TIniFile ini(path);
    QCOMPARE(ini.ReadString(work, QStringLiteral("2次元ズームイン率"), QStringLiteral("1.20")),
             QString());
    QCOMPARE(ini.ReadString(work, QStringLiteral("2次元ズームアウト率"), QStringLiteral("0.80")),
             QStringLiteral("0.80"));
    QCOMPARE(ini.ReadString(print, QStringLiteral("2次元ズームイン率"), QStringLiteral("x")),
             QStringLiteral("x"));
}

void TestIniFile::numbersAndBooleans_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("integer");  // read with default 7
    QTest::addColumn<bool>("boolean"); // read with default true
    QTest::newRow("decimal") << QByteArray("42") << 42 << true;
    QTest::newRow("negative") << QByteArray("-1") << -1 << true;
    QTest::newRow("zero") << QByteArray("0") << 0 << false;
    QTest::newRow("dollar hex") << QByteArray("$1F") << 31 << true;
    QTest::newRow("0x hex") << QByteArray("0x10") << 16 << true;
    QTest::newRow("full pattern") << QByteArray("$FFFFFFFF") << -1 << true;
    QTest::newRow("hex too big") << QByteArray("$100000000") << 7 << true;
    QTest::newRow("int max") << QByteArray("2147483647") << 2147483647 << true;
    QTest::newRow("int min") << QByteArray("-2147483648") << int(-2147483647 - 1) << true;
    QTest::newRow("overflow") << QByteArray("2147483648") << 7 << true;
    QTest::newRow("blanks") << QByteArray("  12  ") << 12 << true;
    QTest::newRow("empty") << QByteArray("") << 7 << true;
    QTest::newRow("word true") << QByteArray("true") << 7 << true;
    QTest::newRow("word false") << QByteArray("false") << 7 << true;
    QTest::newRow("trailing letters") << QByteArray("12px") << 7 << true;
    QTest::newRow("decimal point") << QByteArray("1.0") << 7 << true;
}

void TestIniFile::numbersAndBooleans() {
    QFETCH(QByteArray, stored);
    QFETCH(int, integer);
    QFETCH(bool, boolean);
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    writeAll(path, "[作業環境]\nk=" + stored + "\n");
    const platform::TIniFile ini(path);
    QCOMPARE(ini.ReadInteger(work, QStringLiteral("k"), 7), integer);
    QCOMPARE(ini.ReadBool(work, QStringLiteral("k"), true), boolean);
    QCOMPARE(ini.ReadBool(work, QStringLiteral("missing"), false), false);
    QCOMPARE(ini.ReadInteger(work, QStringLiteral("missing"), -3), -3);
}

void TestIniFile::filesOfTheWindowsProgram_data() {
    const QString text = QStringLiteral("[作業環境]\r\nスコープの色=12:34:56\r\n"
                                        "航空写真自動表示１：縮尺（個別）=～－①\r\n");
    QTest::addColumn<QByteArray>("bytes");
    // CP932 bytes as the Windows program writes them: ～ 8160, － 817C, ① 8740.
    QTest::newRow("shift_jis") << QByteArray::fromHex(
        "5b8dec8bc68ac28bab5d0d0a83588352815b837682cc90463d31323a33343a35360d0a8d718bf38eca905e"
        "8ea993ae955c8ea6825081468f6b8eda81698cc295ca816a3d8160817c87400d0a");
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar c : text) {
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    QTest::newRow("utf-16le") << utf16;
    QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

void TestIniFile::filesOfTheWindowsProgram() {
    QFETCH(QByteArray, bytes);
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    writeAll(path, bytes);
    const QString sheetScale = QStringLiteral("航空写真自動表示１：縮尺（個別）");
    {
        const platform::TIniFile ini(path);
        QCOMPARE(ini.ReadString(work, QStringLiteral("スコープの色"), QString()),
                 QStringLiteral("12:34:56"));
        QCOMPARE(ini.ReadString(work, sheetScale, QString()), QStringLiteral("～－①"));
    }
    // The first write turns the file into UTF-8 and keeps what was there.
    platform::TIniFile(path).WriteString(work, QStringLiteral("スコープサイズ"),
                                         QStringLiteral("-20"));
    const QByteArray rewritten = readAll(path);
    QVERIFY(rewritten.contains(QStringLiteral("スコープの色=12:34:56").toUtf8()));
    const platform::TIniFile ini(path);
    QCOMPARE(ini.ReadString(work, sheetScale, QString()), QStringLiteral("～－①"));
    QCOMPARE(ini.ReadString(work, QStringLiteral("スコープサイズ"), QString()),
             QStringLiteral("-20"));
}

void TestIniFile::windowsQuotingAndBlanksAreRead() {
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    writeAll(path, "; hand-written\r\n[作業環境]\r\n"
                   "  スコープサイズ  =   -10   \r\n"
                   "quoted=\"  kept  \"\r\n"
                   "single='x'\r\n"
                   "half=\"open\r\n"
                   "Case=upper\r\n");
    const platform::TIniFile ini(path);
    QCOMPARE(ini.ReadString(work, QStringLiteral("スコープサイズ"), QString()),
             QStringLiteral("-10"));
    QCOMPARE(ini.ReadString(work, QStringLiteral("quoted"), QString()), QStringLiteral("  kept  "));
    QCOMPARE(ini.ReadString(work, QStringLiteral("single"), QString()), QStringLiteral("x"));
    QCOMPARE(ini.ReadString(work, QStringLiteral("half"), QString()), QStringLiteral("\"open"));
    // Names match without regard to letter case, as the profile functions do.
    QCOMPARE(ini.ReadString(work, QStringLiteral("CASE"), QString()), QStringLiteral("upper"));
}

void TestIniFile::everyCallSeesTheFile() {
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    platform::TIniFile first(path);
    platform::TIniFile second(path);
    first.WriteString(work, QStringLiteral("a"), QStringLiteral("1"));
    second.WriteString(work, QStringLiteral("b"), QStringLiteral("2"));
    QCOMPARE(first.ReadString(work, QStringLiteral("b"), QString()), QStringLiteral("2"));
    writeAll(path, "[作業環境]\na=changed on disk\n");
    QCOMPARE(second.ReadString(work, QStringLiteral("a"), QString()),
             QStringLiteral("changed on disk"));
    QCOMPARE(second.ReadString(work, QStringLiteral("b"), QStringLiteral("gone")),
             QStringLiteral("gone"));
}

void TestIniFile::readingNeverCreatesTheFile() {
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    const platform::TIniFile ini(path);
    QCOMPARE(ini.ReadString(work, QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
    QCOMPARE(ini.ReadInteger(work, QStringLiteral("x"), 4), 4);
    QCOMPARE(ini.ReadBool(work, QStringLiteral("x"), true), true);
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
}

void TestIniFile::unwritableFolderRaises() {
    testsupport::TempProgramFolder folder;
    // A file where the folder should be: no one can create the ini file there.
    writeAll(folder.filePath(QStringLiteral("notafolder")), "x");
    const QString path = folder.filePath(QStringLiteral("notafolder/quenlow_sync.ini"));
    platform::TIniFile ini(path);
    try {
        ini.WriteString(work, QStringLiteral("a"), QStringLiteral("1"));
        QFAIL("the write did not raise");
    } catch (const platform::Error& e) {
        QCOMPARE(e.message(), path + QStringLiteral(" に書き込めません"));
        QCOMPARE(QString::fromUtf8(e.what()), e.message());
    }
}

void TestIniFile::failedWriteKeepsTheOldFile() {
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    platform::TIniFile ini(path);
    ini.WriteString(work, QStringLiteral("スコープの色"), QStringLiteral("1:2:3"));
    const QByteArray before = readAll(path);
    {
        const FileSizeLimit limit(4096); // the disk is full after 4 KiB
        QVERIFY_THROWS_EXCEPTION(
            platform::Error,
            ini.WriteString(work, QStringLiteral("big"), QString(10000, QLatin1Char('y'))));
    }
    QCOMPARE(readAll(path), before);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestIniFile::unreadableOrReadOnlyFileIsNotReplaced() {
    if (geteuid() == 0)
        QSKIP("file permissions do not bind root");
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    writeAll(path, "[作業環境]\na=1\n");
    const QByteArray before = readAll(path);
    platform::TIniFile ini(path);

    QFile::setPermissions(path, QFileDevice::ReadOwner);
    QVERIFY_THROWS_EXCEPTION(platform::Error, ini.WriteString(work, QStringLiteral("b"), {}));
    QCOMPARE(readAll(path), before);

    // A file that cannot be read back must not be rewritten from nothing.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    QVERIFY_THROWS_EXCEPTION(platform::Error, ini.WriteString(work, QStringLiteral("b"), {}));
    QCOMPARE(ini.ReadString(work, QStringLiteral("a"), QStringLiteral("d")), QStringLiteral("d"));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(readAll(path), before);
}

QTEST_MAIN(TestIniFile)
#include "test_ini_file.moc"
