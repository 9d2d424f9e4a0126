/*
 * Tests platform::TIniFile against real files in a temporary folder: each case plants or writes
 * bytes, opens one or more TIniFile objects on the path, and checks both what the reads return and
 * the exact bytes left on disk. The helpers write raw bytes, build UTF-16LE text and split files
 * into lines, so that line order can be compared through the shared fixture. FileSizeLimit makes
 * saves fail by lowering RLIMIT_FSIZE, and runAsUser forks a child without root so that file
 * permissions apply. Both of these change process-wide state, so each is scoped around only the
 * calls that are meant to fail.
 */
#include "ini_fixture.h"
#include "testsupport.h"

#include "platform/error.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The two section names that every case writes to and reads from; the reads must name exactly the
// sections the writes used.
const QString work = QStringLiteral("作業環境");
const QString print = QStringLiteral("印刷設定");

using inifixture::readAll;

// Emits each UTF-16 code unit low byte first, with no byte-order mark, so 'A' (0x0041) becomes 41
// 00 and a character outside the BMP becomes two units.
QByteArray utf16le(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// Replaces the file with exactly these bytes and applies no encoding, so a case can plant
// hand-made, foreign-encoded or broken files.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Lowers the file-size limit for as long as it lives, so that writes fail
// even for root, for whom permissions do not.
class FileSizeLimit {
public:
    // The current limits are saved first so the destructor can put them back. SIGXFSZ is ignored,
    // so a write past the limit fails with an error instead of killing the test process. Only the
    // soft limit is lowered; the hard limit stays as saved, which lets the destructor raise the
    // soft limit again.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the old handler, so no write can reach the lowered limit while
    // a default handler is back in place.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    // Both the soft and the hard limit as they were before construction.
    rlimit m_saved{};
    // The SIGXFSZ handler that was in place before, put back by the destructor.
    void (*m_oldHandler)(int);
};

// All bytes of a literal, NUL bytes included.
template <std::size_t N> QByteArray bytesOf(const char (&literal)[N]) {
    // N counts the literal's terminating NUL, so N - 1 keeps every byte before it; the plain char*
    // constructor would stop at the first embedded NUL. For example, "a\0b" has N = 4 and yields 3
    // bytes.
    return QByteArray(literal, N - 1);
}

// A '\r' stays attached to its line, and a trailing '\n' yields a final empty element, so "a\nb\n"
// gives three parts.
QList<QByteArray> linesOf(const QByteArray& bytes) {
    return bytes.split('\n');
}

bool keptInOrder(const QByteArray& before, const QByteArray& after) {
    return inifixture::keptInOrder(linesOf(before), linesOf(after));
}

// Runs check in a child process that has given up root, so that file
// permissions bind it as they bind a user; returns the child's exit status.
int runAsUser(const std::function<int()>& check) {
    // The check runs only in the child, where pid is 0; the parent waits for it below.
    const pid_t pid = fork();
    if (pid == 0) {
        // Only a root process gives up its rights. The group is dropped before the user because,
        // once setuid has taken root away, the group can no longer be changed. A failure exits
        // with 90, a status that none of the checks return.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(90);
        // _exit skips atexit handlers and static destructors, and does not flush stdio buffers
        // inherited from the parent, so the child does not run the test framework's teardown.
        _exit(check());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 99 marks a child that did not exit normally, for example one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

} // namespace

// Each private slot is one QtTest case, and a slot ending in _data supplies the rows for the slot
// of the same name without it.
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
    void oddLinesKeptInPlace_data();
    void oddLinesKeptInPlace();
    void duplicateKeyFirstReadAndWritten();
    void unchangedValueLeavesFileAlone();
    void updateSavesOnce();
    void folderPermissions_data();
    void folderPermissions();
};

// Writes keys in the order the program shuts down, then checks the layout: sections and keys
// appear in the order of their first write, and a rewritten key keeps its place while its value
// changes.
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
    // The boolean is written as a number; the expected lines show false stored as "0".
    ini.WriteBool(work, QStringLiteral("航空写真自動表示１：画面外自動クリア"), true);
    // Rewritten keys stay where they were.
    ini.WriteInteger(print, QStringLiteral("プリンタインデックス"), 2);
    ini.WriteString(work, QStringLiteral("ウィンドウ描画遅延速度２"), QStringLiteral("75"));
    ini.WriteBool(work, QStringLiteral("航空写真自動表示１：画面外自動クリア"), false);

    const QByteArray bytes = readAll(path);
    // A file created from nothing starts without a UTF-8 byte-order mark.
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

// Each row holds a value that an ini reader could misread: blanks or quotes a reader strips,
// comment and section characters, backslashes, line ends, control characters and very long text.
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
    // Each write uses a fresh TIniFile, so every write reloads and saves the file. The value sits
    // between two neighbours, so a value that spilled onto another line or swallowed the next one
    // would show up in their reads.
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

// A key that is present with nothing after its '=' reads as empty, not as the default. The default
// comes back only when the key or its section is absent.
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

// The stored column holds the raw bytes after "k=". An integer of 7 means ReadInteger rejected the
// text and returned its default.
void TestIniFile::numbersAndBooleans_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("integer");  // read with default 7
    QTest::addColumn<bool>("boolean"); // read with default true
    QTest::newRow("decimal") << QByteArray("42") << 42 << true;
    QTest::newRow("negative") << QByteArray("-1") << -1 << true;
    QTest::newRow("zero") << QByteArray("0") << 0 << false;
    // Hex is accepted with a "$" or "0x" prefix, so "$1F" gives 31 and "0x10" gives 16.
    QTest::newRow("dollar hex") << QByteArray("$1F") << 31 << true;
    QTest::newRow("0x hex") << QByteArray("0x10") << 16 << true;
    // Eight hex digits are taken as a 32-bit pattern and wrap to -1, while a ninth digit no longer
    // fits and falls back to the default 7.
    QTest::newRow("full pattern") << QByteArray("$FFFFFFFF") << -1 << true;
    QTest::newRow("hex too big") << QByteArray("$100000000") << 7 << true;
    QTest::newRow("int max") << QByteArray("2147483647") << 2147483647 << true;
    QTest::newRow("int min") << QByteArray("-2147483648") << int(-2147483647 - 1) << true;
    // Decimal text one above INT_MAX is rejected, unlike the hex pattern that wraps.
    QTest::newRow("overflow") << QByteArray("2147483648") << 7 << true;
    QTest::newRow("blanks") << QByteArray("  12  ") << 12 << true;
    QTest::newRow("empty") << QByteArray("") << 7 << true;
    // Words are not numbers: "true" and "false" both give the integer default, and ReadBool
    // returns its default true for them, as for every row here except "0".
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
    // A missing key gives the caller's default for both the boolean and the integer reader.
    QCOMPARE(ini.ReadBool(work, QStringLiteral("missing"), false), false);
    QCOMPARE(ini.ReadInteger(work, QStringLiteral("missing"), -3), -3);
}

// The same two-key text in the three encodings the Windows program may leave behind. keptLine is
// the form an untouched line must have in the rewritten file.
void TestIniFile::filesOfTheWindowsProgram_data() {
    const QString text = QStringLiteral("[作業環境]\r\nスコープの色=12:34:56\r\n"
                                        "航空写真自動表示１：縮尺（個別）=～－①\r\n");
    const QString keptLine = QStringLiteral("スコープの色=12:34:56");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("keptLine"); // how an untouched line reads in the rewritten file
    // CP932 bytes as the Windows program writes them: ～ 8160, － 817C, ① 8740.
    // A Shift_JIS file cannot hold every value, so it becomes UTF-8.
    QTest::newRow("shift_jis")
        << QByteArray::fromHex("5b8dec8bc68ac28bab5d0d0a83588352815b837682cc90463d31323a33343a35360"
                               "d0a8d718bf38eca905e"
                               "8ea993ae955c8ea6825081468f6b8eda81698cc295ca816a3d8160817c87400d0a")
        << keptLine.toUtf8();
    // A UTF-16 file stays UTF-16, as the Windows profile functions keep it.
    QTest::newRow("utf-16le") << QByteArray("\xFF\xFE", 2) + utf16le(text) << utf16le(keptLine);
    // A file with a UTF-8 byte-order mark stays UTF-8, so its untouched line is compared as UTF-8
    // bytes.
    QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << keptLine.toUtf8();
}

void TestIniFile::filesOfTheWindowsProgram() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, keptLine);
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    writeAll(path, bytes);
    const QString sheetScale = QStringLiteral("航空写真自動表示１：縮尺（個別）");
    {
        // This reader is scoped to the block, so it is gone before the write goes through a
        // separate object.
        const platform::TIniFile ini(path);
        QCOMPARE(ini.ReadString(work, QStringLiteral("スコープの色"), QString()),
                 QStringLiteral("12:34:56"));
        QCOMPARE(ini.ReadString(work, sheetScale, QString()), QStringLiteral("～－①"));
    }
    // The first write keeps what was there.
    platform::TIniFile(path).WriteString(work, QStringLiteral("スコープサイズ"),
                                         QStringLiteral("-20"));
    // The untouched line is searched for in the encoding given by keptLine; for the UTF-16 row
    // this shows the file was not converted to UTF-8.
    QVERIFY(readAll(path).contains(keptLine));
    const platform::TIniFile ini(path);
    QCOMPARE(ini.ReadString(work, sheetScale, QString()), QStringLiteral("～－①"));
    QCOMPARE(ini.ReadString(work, QStringLiteral("スコープサイズ"), QString()),
             QStringLiteral("-20"));
}

// Hand-written files follow the Windows profile rules: a leading ';' line is ignored, blanks
// around names and values are trimmed, and one pair of matching outer quotes is removed.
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
    // An opening quote with no partner is not stripped and stays part of the value.
    QCOMPARE(ini.ReadString(work, QStringLiteral("half"), QString()), QStringLiteral("\"open"));
    // Names match without regard to letter case, as the profile functions do.
    QCOMPARE(ini.ReadString(work, QStringLiteral("CASE"), QString()), QStringLiteral("upper"));
}

// Two objects on one path show that neither keeps its own copy between calls: each read and write
// goes to the file as it is at that moment.
void TestIniFile::everyCallSeesTheFile() {
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    platform::TIniFile first(path);
    platform::TIniFile second(path);
    first.WriteString(work, QStringLiteral("a"), QStringLiteral("1"));
    second.WriteString(work, QStringLiteral("b"), QStringLiteral("2"));
    QCOMPARE(first.ReadString(work, QStringLiteral("b"), QString()), QStringLiteral("2"));
    // The file is replaced behind both objects, so second now reads only the new content, and the
    // earlier "b" falls back to the default.
    writeAll(path, "[作業環境]\na=changed on disk\n");
    QCOMPARE(second.ReadString(work, QStringLiteral("a"), QString()),
             QStringLiteral("changed on disk"));
    QCOMPARE(second.ReadString(work, QStringLiteral("b"), QStringLiteral("gone")),
             QStringLiteral("gone"));
}

// Reads of a missing file return their defaults and must leave the folder empty, with no ini file
// and no side file of any kind.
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
        // The message is the path followed by a fixed suffix, and what() returns the same text as
        // UTF-8.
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
        // 4096 bytes is less than the file a 10000-character value needs, so the save must fail
        // part way through.
        const FileSizeLimit limit(4096); // the disk is full after 4 KiB
        QVERIFY_THROWS_EXCEPTION(
            platform::Error,
            ini.WriteString(work, QStringLiteral("big"), QString(10000, QLatin1Char('y'))));
    }
    QCOMPARE(readAll(path), before);
    // Hidden is included so that a leftover dot-file would also be counted; only the ini file may
    // remain.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestIniFile::oddLinesKeptInPlace_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    // The row gives the raw bytes, the section and key to look up, and the expected value.
    QTest::addColumn<QString>("expected"); // a null text: the default
    const QByteArray sjisLine =
        QByteArray::fromHex("8365834c8358836782503d82dd82c782e892ac"); // テキスト１=みどり町
    // A "[" line without "]" does not open the section, so the key below it is not found under
    // work.
    QTest::newRow("section without ] on top")
        << QByteArray("[作業環境\n; memo\nスコープの色=1:2:3\n[印刷設定]\n縮尺=1/500\n") << work
        << QStringLiteral("スコープの色") << QString();
    // A broken section line does not start a new section, so the key after it still counts as part
    // of work.
    QTest::newRow("section without ], keys stay above")
        << QByteArray("[作業環境]\na=1\n[印刷設定\n縮尺=1/500\n") << work << QStringLiteral("縮尺")
        << QStringLiteral("1/500");
    QTest::newRow("section after broken one")
        << QByteArray("[作業環境\n; memo\nスコープの色=1:2:3\n[印刷設定]\n縮尺=1/500\n") << print
        << QStringLiteral("縮尺") << QStringLiteral("1/500");
    // A line without '=' is not a key, so the later line with the same name is the first real
    // occurrence.
    QTest::newRow("line without =")
        << QByteArray("[作業環境]\nスコープの色\nスコープの色=9:9:9\n") << work
        << QStringLiteral("スコープの色") << QStringLiteral("9:9:9");
    QTest::newRow("nul bytes") << bytesOf("[作業環境]\n\0\0garbage\0\nスコープの色=1:2:3\n") << work
                               << QStringLiteral("スコープの色") << QStringLiteral("1:2:3");
    QTest::newRow("very long line")
        << QByteArray("[作業環境]\n") + QByteArray(1 << 20, 'x') + "\nスコープの色=1:2:3\n"
        << work << QStringLiteral("スコープの色") << QStringLiteral("1:2:3");
    QTest::newRow("binary garbage")
        << bytesOf("[作業環境]\n\xFF\xFE\x81\x00[\x9F\xE3\x81\x80\r\r\nスコープの色=1:2:3\n")
        << work << QStringLiteral("スコープの色") << QStringLiteral("1:2:3");
    // A single byte that is not valid UTF-8 must not spoil the reading of the other lines.
    QTest::newRow("stray latin-1 byte, other value")
        << QByteArray(
               "[作業環境]\n航空写真自動表示１：フォルダ名=/data/caf\xE9\nスコープの色=1:2:3\n")
        << work << QStringLiteral("スコープの色") << QStringLiteral("1:2:3");
    QTest::newRow("stray latin-1 byte, its value")
        << QByteArray(
               "[作業環境]\n航空写真自動表示１：フォルダ名=/data/caf\xE9\nスコープの色=1:2:3\n")
        << work << QStringLiteral("航空写真自動表示１：フォルダ名") << QStringLiteral("/data/café");
    // One bad byte that makes the whole file valid CP932 changes nothing.
    QTest::newRow("stray byte, file valid as cp932")
        << QByteArray("[作業環境]\na=1\nk=caf\xE9X\n") << work << QStringLiteral("a")
        << QStringLiteral("1");
    QTest::newRow("shift_jis line in utf-8 file")
        << QByteArray("[作業環境]\nスコープの色=1:2:3\n[印刷設定]\n") + sjisLine + "\n"
        << print << QStringLiteral("テキスト１") << QStringLiteral("みどり町");
    QTest::newRow("utf-8 beside a shift_jis line")
        << QByteArray("[作業環境]\nスコープの色=1:2:3\n[印刷設定]\n") + sjisLine + "\n"
        << work << QStringLiteral("スコープの色") << QStringLiteral("1:2:3");
    // When a section appears twice, a key in its second part is still found.
    QTest::newRow("section twice")
        << QByteArray("[作業環境]\na=1\n[印刷設定]\nb=2\n[作業環境]\nc=3\n") << work
        << QStringLiteral("c") << QStringLiteral("3");
    // Text after the "]" does not stop the line from naming the section.
    QTest::newRow("comment after section")
        << QByteArray("[作業環境] ; 設定\r\nスコープの色=1:2:3\r\n") << work
        << QStringLiteral("スコープの色") << QStringLiteral("1:2:3");
    // The final line has no line end and is still read as a key.
    QTest::newRow("no end on last line")
        << QByteArray("[作業環境]\nスコープの色=1:2:3") << work << QStringLiteral("スコープの色")
        << QStringLiteral("1:2:3");
}

// Whatever a line holds, it stays where it is, as it is, and once: loading and
// saving as the program does at every exit gives the same bytes from the
// second time on.
void TestIniFile::oddLinesKeptInPlace() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    writeAll(path, bytes);
    // This default matches no real value, so a row expecting a null value can tell "not found"
    // apart from any found text.
    const QString none = QStringLiteral("(default)");
    QCOMPARE(platform::TIniFile(path).ReadString(section, key, none),
             expected.isNull() ? none : expected);

    QList<QByteArray> saved;
    // Three load-and-save rounds, each inside one update: the first may add lines, and the later
    // rounds must reproduce its bytes exactly.
    for (int round = 0; round < 3; ++round) {
        platform::TIniFile ini(path);
        // When the key is missing, "d" is read and then written back, which is why the check below
        // expects "d" for those rows.
        const QString value = ini.ReadString(section, key, QStringLiteral("d"));
        ini.BeginUpdate();
        ini.WriteString(section, key, value);
        ini.WriteString(work, QStringLiteral("スコープサイズ"), QStringLiteral("-20"));
        ini.WriteString(print, QStringLiteral("紙の種類"), QStringLiteral("A4"));
        ini.EndUpdate();
        saved << readAll(path);
        QCOMPARE(ini.ReadString(section, key, none),
                 expected.isNull() ? QStringLiteral("d") : expected);
    }
    // Every line of the planted file survives into the first save, in its original order.
    QVERIFY(keptInOrder(bytes, saved[0]));
    QCOMPARE(saved[1], saved[0]);
    QCOMPARE(saved[2], saved[0]);
    // At most the three keys, a section line and an empty line were added.
    QVERIFY2(linesOf(saved[0]).size() <= linesOf(bytes).size() + 6, saved[0].left(400).constData());
}

// With duplicate keys, the first occurrence is read and rewritten in place. The second copy, with
// its spacing, and the CRLF line ends stay byte for byte.
void TestIniFile::duplicateKeyFirstReadAndWritten() {
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    writeAll(path, "[作業環境]\r\nスコープの色=1:1:1\r\nx=0\r\nスコープの色 = 2:2:2\r\n");
    platform::TIniFile ini(path);
    QCOMPARE(ini.ReadString(work, QStringLiteral("スコープの色"), QString()),
             QStringLiteral("1:1:1"));
    ini.WriteString(work, QStringLiteral("スコープの色"), QStringLiteral("3:3:3"));
    QCOMPARE(readAll(path),
             QByteArray("[作業環境]\r\nスコープの色=3:3:3\r\nx=0\r\nスコープの色 = 2:2:2\r\n"));
}

// Storing what a key already holds does not touch the file: an exit that
// changed nothing leaves it as it was, even where it may not be written.
void TestIniFile::unchangedValueLeavesFileAlone() {
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    const QByteArray bytes(
        "; hand-made\r\n[作業環境]\r\n  スコープサイズ =  -20 \r\nq=\" x \"\r\n");
    writeAll(path, bytes);
    // The file is made read-only for its owner, so a save attempt would raise for an ordinary
    // user; for root, the byte comparison still catches a rewrite.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    platform::TIniFile ini(path);
    // These values equal the stored ones once the stored ones are trimmed and unquoted: "  -20 "
    // counts as "-20", and the quoted " x " keeps its inner blanks.
    ini.WriteString(work, QStringLiteral("スコープサイズ"), QStringLiteral("-20"));
    ini.WriteString(work, QStringLiteral("q"), QStringLiteral(" x "));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(readAll(path), bytes);
}

void TestIniFile::updateSavesOnce() {
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    writeAll(path, "[作業環境]\na=1\n");
    platform::TIniFile ini(path);
    ini.BeginUpdate();
    ini.WriteString(work, QStringLiteral("a"), QStringLiteral("2"));
    ini.BeginUpdate();
    ini.WriteInteger(print, QStringLiteral("b"), 3);
    // The inner EndUpdate only closes one level; nothing is saved while the outer update is still
    // open.
    ini.EndUpdate();
    // Held until the outermost update ends, and read back meanwhile.
    QCOMPARE(readAll(path), QByteArray("[作業環境]\na=1\n"));
    // Reads during an update return the pending values, and "A" finds "a" because names match
    // regardless of case.
    QCOMPARE(ini.ReadString(work, QStringLiteral("A"), QString()), QStringLiteral("2"));
    QCOMPARE(ini.ReadInteger(print, QStringLiteral("b"), 0), 3);
    ini.EndUpdate();
    // The new section is appended after one empty line, using the "\n" line ends the file already
    // had.
    QCOMPARE(readAll(path), QByteArray("[作業環境]\na=2\n\n[印刷設定]\nb=3\n"));

    // A batch that cannot be saved saves none of its keys.
    ini.BeginUpdate();
    ini.WriteString(work, QStringLiteral("a"), QStringLiteral("4"));
    ini.WriteString(work, QStringLiteral("big"), QString(10000, QLatin1Char('y')));
    {
        const FileSizeLimit limit(4096);
        // The failure surfaces at EndUpdate, where the batch is saved, and not at the individual
        // writes.
        QVERIFY_THROWS_EXCEPTION(platform::Error, ini.EndUpdate());
    }
    // After the failed save, the read gives the file's value 2 and not the pending 4, so the batch
    // is discarded in memory as well.
    QCOMPARE(ini.ReadString(work, QStringLiteral("a"), QString()), QStringLiteral("2"));
}

// The columns are whether the user may write the folder, the file's mode, whether the save must
// succeed, and whether the file keeps its inode.
void TestIniFile::folderPermissions_data() {
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("sameFile"); // written in place rather than replaced
    // With a writable folder the file is replaced by a new one. With a read-only folder it is
    // rewritten in the existing file, so a save can still succeed.
    QTest::newRow("both writable: replaced whole") << true << 0644 << true << false;
    QTest::newRow("folder read-only: written in place") << false << 0644 << true << true;
    // A read-only file is refused even when the folder would allow replacing it, so its mode is
    // respected.
    QTest::newRow("file read-only") << true << 0444 << false << true;
    QTest::newRow("neither writable") << false << 0444 << false << true;
    // A file that cannot be read back must not be rewritten from nothing.
    QTest::newRow("file unreadable") << true << 0200 << false << true;
}

// Run by a user whom permissions bind (root gives up its rights in a child
// process): a program installed by an administrator, with an ini file the
// user may write in a folder the user may not.
void TestIniFile::folderPermissions() {
    QFETCH(bool, folderWritable);
    QFETCH(int, fileMode);
    QFETCH(bool, saved);
    QFETCH(bool, sameFile);
    // The folder is created under /tmp, and its owner and mode are then changed below.
    QTemporaryDir dir(QStringLiteral("/tmp/quenlow-ini-XXXXXX"));
    QVERIFY(dir.isValid());
    const QByteArray folderName = QFile::encodeName(dir.path());
    const QString path = dir.filePath(QStringLiteral("quenlow_sync.ini"));
    const QByteArray fileName = QFile::encodeName(path);
    const QByteArray before("; 管理者が置いた設定\r\n[作業環境]\r\nスコープの色=1:2:3\r\n");
    writeAll(path, before);
    struct stat original {};
    QCOMPARE(stat(fileName.constData(), &original), 0);
    // A non-root run keeps its own id, and permissions already bind it; a root run uses this id,
    // which the child also switches to.
    const uid_t user = geteuid() == 0 ? 65534 : geteuid();
    // As root the folder stays root's own unless the user may write it; the
    // user owns the file.
    QCOMPARE(chown(folderName.constData(), folderWritable ? user : geteuid(), gid_t(-1)), 0);
    QCOMPARE(chmod(folderName.constData(), folderWritable ? 0755 : 0555), 0);
    QCOMPARE(chown(fileName.constData(), user, gid_t(-1)), 0);
    QCOMPARE(chmod(fileName.constData(), mode_t(fileMode)), 0);

    // 0: saved; 1: refused with the message; 3: a key read before the
    // write did not give what the file holds (or, unreadable, the default).
    const int status = runAsUser([&] {
        try {
            platform::TIniFile ini(path);
            const QString colour =
                ini.ReadString(work, QStringLiteral("スコープの色"), QStringLiteral("d"));
            // The expected read follows the owner-read bit: with 0400 set the file's value must
            // come back, and for the 0200 row the default "d" must.
            if (colour != (fileMode & 0400 ? QStringLiteral("1:2:3") : QStringLiteral("d")))
                return 3;
            ini.BeginUpdate();
            ini.WriteString(work, QStringLiteral("スコープの色"), QStringLiteral("9:8:7"));
            ini.WriteString(work, QStringLiteral("スコープサイズ"), QStringLiteral("-30"));
            ini.EndUpdate();
            return 0;
        } catch (const platform::Error& e) {
            return e.message() == path + QStringLiteral(" に書き込めません") ? 1 : 2;
        }
    });
    struct stat now {};
    QCOMPARE(stat(fileName.constData(), &now), 0);
    // Access is opened up only after stat has recorded the inode and mode, so readAll can read a
    // 0200 file and QTemporaryDir can remove the folder.
    chmod(folderName.constData(), 0700);
    chmod(fileName.constData(), 0600);
    QCOMPARE(status, saved ? 0 : 1);
    // An unchanged inode means the file was written in place, and a new inode means it was
    // replaced.
    QCOMPARE(now.st_ino == original.st_ino, sameFile);
    // The file's permission bits must be unchanged, even when the file was replaced.
    QCOMPARE(now.st_mode & 0777, mode_t(fileMode));

    const QByteArray after = readAll(path);
    if (saved) {
        QCOMPARE(after, QByteArray("; 管理者が置いた設定\r\n[作業環境]\r\nスコープの色=9:8:7\r\n"
                                   "スコープサイズ=-30\r\n"));
    } else {
        QCOMPARE(after, before);
    }
    // Exactly one file is left, so no temporary file from a replace or a failed save remains.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// QTEST_MAIN supplies main(), and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestIniFile)
#include "test_ini_file.moc"
