#include "forms_fixture.h"

#include "platform/ini_file.h"
#include "settings/settings_form.h"
#include "settings/window_ini.h"

#include <QComboBox>
#include <QLineEdit>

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

QTEST_MAIN(TestWindowIni)
#include "test_window_ini.moc"
