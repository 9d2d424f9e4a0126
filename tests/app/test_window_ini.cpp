#include "forms_fixture.h"

#include "platform/ini_file.h"
#include "settings/settings_form.h"
#include "settings/window_ini.h"

#include "print/print_form.h"

#include <QComboBox>
#include <QLineEdit>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("作業環境");

QStringList keysInFileOrder(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && !line.startsWith(QLatin1Char('[')))
            keys << line.left(equals).trimmed();
        else if (line.startsWith(QLatin1Char('[')))
            keys << line.trimmed();
    }
    return keys;
}

// Counts the saves of one file of a folder while it lives: written in place,
// created, or another file renamed over it. (Renames carry a cookie each, so
// the kernel never merges two of them into one event.)
class FileWatch {
public:
    FileWatch(const QString& folder, const QString& name)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(name.toUtf8()) {
        inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
    }
    ~FileWatch() { ::close(m_fd); }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Saves since the last call.
    int takeSaves() {
        int saves = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t length = 0;
        while ((length = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && m_name == event->name)
                    ++saves;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return saves;
    }

private:
    int m_fd;
    QByteArray m_name;
};

} // namespace

class TestWindowIni : public QObject {
    Q_OBJECT
private slots:
    void defaultsWithoutFile();
    void firstWriteOrder();
    void roundTrip();
    void indexOutsideList();
    void delayNotANumber();
    void unwritableFile();
    void exitWritesOncePerForm();
    void damagedFilesSurviveExits_data();
    void damagedFilesSurviveExits();
};

void TestWindowIni::defaultsWithoutFile() {
    fixture::Forms forms;
    forms.start();
    for (int n : {1, 2}) {
        TfrmChildGIS* window = MapWindow(n);
        // The missing key's width 0 gives a closed panel, one pixel wide.
        QCOMPARE(window->legendPanelWidth(), 1);
        QCOMPARE(window->cmbDoWhenDoubleClick->currentIndex(), 4);
        QCOMPARE(window->cmbResultDisplay->currentIndex(), 1);
        QCOMPARE(window->Viewer()->DelayedUpdate(), 50);
    }
    QCOMPARE(frmSettings->editDelayGIS1->text(), QStringLiteral("50"));
    QCOMPARE(frmMain->size(), QSize(1280, 1024));
    QVERIFY(!QFile::exists(forms.iniPath()));
}

void TestWindowIni::firstWriteOrder() {
    fixture::Forms forms;
    forms.start();
    forms.stop();
    QVERIFY2(forms.messages.isEmpty(), qPrintable(forms.messages.join('\n')));
    QStringList keys = keysInFileOrder(forms.iniPath());
    // The print form is destroyed first: its section leads the file.
    QCOMPARE(keys.value(0), QStringLiteral("[印刷設定]"));
    keys = keys.mid(keys.indexOf(QStringLiteral("[作業環境]")));
    const QStringList expected = {
        QStringLiteral("[作業環境]"),
        QStringLiteral("レイヤーレジェンドパネル２の幅"),
        QStringLiteral("ウィンドウ描画遅延速度２"),
        QStringLiteral("レイヤーレジェンドパネル１の幅"),
        QStringLiteral("ウィンドウ描画遅延速度１"),
        QStringLiteral("フォーム幅"),
        QStringLiteral("フォーム高"),
    };
    QCOMPARE(keys.mid(0, expected.size()), expected);
    // The result-grid keys are read but never written.
    QVERIFY(!keys.contains(QStringLiteral("結果グリッド表示方法")));
}

void TestWindowIni::roundTrip() {
    fixture::Forms forms;
    forms.start();
    frmChildGIS1->setLegendPanelWidth(180);
    frmChildGIS2->setLegendPanelWidth(230);
    frmSettings->editDelayGIS1->setText(QStringLiteral("75"));
    frmSettings->editDelayGIS2->setText(QStringLiteral("$20"));
    frmMain->resize(1000, 800);
    forms.stop();

    const platform::TIniFile ini(forms.iniPath());
    QCOMPARE(ini.ReadInteger(kSection, QStringLiteral("レイヤーレジェンドパネル１の幅"), -1), 180);
    QCOMPARE(ini.ReadString(kSection, QStringLiteral("ウィンドウ描画遅延速度２"), {}),
             QStringLiteral("$20"));
    QCOMPARE(ini.ReadInteger(kSection, QStringLiteral("フォーム幅"), -1), 1000);

    forms.start();
    QCOMPARE(frmChildGIS1->legendPanelWidth(), 180);
    QCOMPARE(frmChildGIS2->legendPanelWidth(), 230);
    QCOMPARE(frmChildGIS1->GIS1->DelayedUpdate(), 75);
    QCOMPARE(frmChildGIS2->GIS2->DelayedUpdate(), 32);
    QCOMPARE(frmSettings->editDelayGIS2->text(), QStringLiteral("$20"));
    QCOMPARE(frmMain->size(), QSize(1000, 800));
}

void TestWindowIni::indexOutsideList() {
    fixture::Forms forms;
    {
        platform::TIniFile ini(forms.iniPath());
        ini.WriteInteger(kSection, QStringLiteral("結果グリッドのダブルクリック時の動作"), 9);
        ini.WriteInteger(kSection, QStringLiteral("結果グリッド表示方法"), 0);
    }
    forms.start();
    QCOMPARE(frmChildGIS1->cmbDoWhenDoubleClick->currentIndex(), -1);
    QCOMPARE(frmChildGIS2->cmbDoWhenDoubleClick->currentIndex(), -1);
    QCOMPARE(frmChildGIS2->cmbResultDisplay->currentIndex(), 0);
}

void TestWindowIni::delayNotANumber() {
    fixture::Forms forms;
    {
        platform::TIniFile ini(forms.iniPath());
        ini.WriteString(kSection, QStringLiteral("ウィンドウ描画遅延速度２"),
                        QStringLiteral("fast"));
        ini.WriteInteger(kSection, QStringLiteral("レイヤーレジェンドパネル２の幅"), 200);
        ini.WriteInteger(kSection, QStringLiteral("フォーム幅"), 900);
    }
    forms.start();
    QCOMPARE(forms.messages, QStringList{QStringLiteral("'fast' は整数ではありません")});
    // The load stopped at the delay: the viewer keeps its own delay and the
    // later keys (panel width, main window size) are not applied.
    QCOMPARE(frmSettings->editDelayGIS2->text(), QStringLiteral("fast"));
    QCOMPARE(frmChildGIS2->GIS2->DelayedUpdate(), 100);
    QVERIFY(frmChildGIS2->legendPanelWidth() != 200);
    QVERIFY(frmMain->width() != 900);
    // The window was created all the same, and window 1 is unaffected.
    QVERIFY(frmChildGIS2->isVisible());
    QCOMPARE(frmChildGIS1->GIS1->DelayedUpdate(), 50);
    // The bad text is written back at exit.
    forms.messages.clear();
    forms.stop();
    QCOMPARE(platform::TIniFile(forms.iniPath())
                 .ReadString(kSection, QStringLiteral("ウィンドウ描画遅延速度２"), {}),
             QStringLiteral("fast"));
}

void TestWindowIni::unwritableFile() {
    fixture::Forms forms;
    forms.start();
    // A folder in place of the file cannot be written, not even by root.
    QVERIFY(QDir().mkpath(forms.iniPath()));
    forms.stop();
    const QString failure = forms.iniPath() + QStringLiteral(" に書き込めません");
    // The print form, window 2, window 1 and the settings form each report
    // their own failure.
    QCOMPARE(forms.messages.count(failure), 4);
    QVERIFY(!frmMain);
    QVERIFY(!frmSettings);
}

// Each form's destruction saves its keys as one update, with one write of
// the file, and with none when nothing changed.
void TestWindowIni::exitWritesOncePerForm() {
    fixture::Forms forms;
    FileWatch watch(forms.folder.path(), QStringLiteral("quenlow_sync.ini"));
    forms.start();
    forms.stop();
    // The print form, window 2, window 1 and the settings form.
    QCOMPARE(watch.takeSaves(), 4);

    forms.start();
    watch.takeSaves();
    forms.stop();
    QCOMPARE(watch.takeSaves(), 0);

    forms.start();
    frmSettings->editScopeColor->setText(QStringLiteral("0:0:255"));
    frmSettings->editDelayGIS1->setText(QStringLiteral("70"));
    watch.takeSaves();
    forms.stop();
    // Window 1 and the settings form.
    QCOMPARE(watch.takeSaves(), 2);
    QVERIFY2(forms.messages.isEmpty(), qPrintable(forms.messages.join('\n')));
}

void TestWindowIni::damagedFilesSurviveExits_data() {
    QFile sample(testsupport::sampleDir() + QStringLiteral("/quenlow_sync.ini"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QByteArray text =
        sample.readAll().replace("[作業環境]\n", "[作業環境]\nスコープの色=0:128:255\n");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("workReadable"); // whether section 作業環境 can be read
    QByteArray broken = text;
    broken.replace("[作業環境]\n", "[作業環境\n; memo\n");
    QTest::newRow("section without ] and a comment") << broken << false;
    // テキスト６=みどり町 in Shift_JIS.
    QTest::newRow("utf-8 with a shift_jis line")
        << text + QByteArray::fromHex("8365834c8358836782553d82dd82c782e892ac0a") << true;
    QByteArray stray = text;
    stray.replace("2015/photo", "caf\xE9");
    QTest::newRow("stray latin-1 byte") << stray << true;
}

// Started and closed three times with each file, as the user would: the
// file stops growing after the first exit, and what could be read is kept.
void TestWindowIni::damagedFilesSurviveExits() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, workReadable);
    fixture::Forms forms;
    {
        QFile file(forms.iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QList<QByteArray> saved;
    for (int exit = 0; exit < 3; ++exit) {
        forms.start();
        QCOMPARE(frmPrint->editText1->text(), QStringLiteral("みどり町 新旧比較図"));
        QCOMPARE(frmSettings->editScopeColor->text(),
                 workReadable ? QStringLiteral("0:128:255") : QStringLiteral("255:0:0"));
        QCOMPARE(frmSettings->editPriorityLayerNameForSearch1->text(),
                 workReadable ? QStringLiteral("建物") : QString());
        forms.stop();
        QFile file(forms.iniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        saved << file.readAll();
    }
    QVERIFY2(forms.messages.isEmpty(), qPrintable(forms.messages.join('\n')));
    QCOMPARE(saved.at(1), saved.at(0));
    QCOMPARE(saved.at(2), saved.at(0));
    // Every line is still there; the keys the file lacked were added once.
    for (const QByteArray& line : bytes.split('\n'))
        QVERIFY2(saved.at(0).contains(line), line.constData());
    QVERIFY(saved.at(0).size() < bytes.size() + 6000);
}

QTEST_MAIN(TestWindowIni)
#include "test_window_ini.moc"
