/*
 * Tests the program's start-up and its File menu through fixture::Forms, which starts the forms
 * with a given command line and collects every text the program would show in a box. Each test
 * writes small projects into a temporary folder, starts the forms, and then reads back state: the
 * map windows' captions, each viewer's project file and layers, the global project paths, and
 * whether the progress form is visible. DialogAnswer replaces the project dialog with a callback,
 * so the menu handlers can be called directly without a user. The arrangement and status-bar tests
 * call the main form's click handlers and measure the layout that results.
 */
#include "forms_fixture.h"

#include "app/application.h"
#include "platform/status_bar.h"
#include "util/progress_form.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Replaces the project dialog for one test.
class DialogAnswer {
public:
    // The runner counts its calls and keeps the dialog's name filters so a test can check both. It
    // returns the fixed answer; fileMenuCancelled passes std::nullopt to get no file back. The
    // lambda holds this, so resetting the runner in the destructor keeps it from reaching a
    // destroyed object.
    explicit DialogAnswer(std::optional<QString> answer) {
        TfrmMain::setOpenDialogRunner([answer, this](QFileDialog& dialog) {
            ++runs;
            filters = dialog.nameFilters();
            return answer;
        });
    }
    ~DialogAnswer() { TfrmMain::setOpenDialogRunner(nullptr); }
    int runs = 0;
    QStringList filters;
};

// Title of map window windowNo as MapWindow returns it; the tests pass only 1 and 2.
QString caption(int windowNo) {
    return MapWindow(windowNo)->windowTitle();
}

} // namespace

class TestApp : public QObject {
    Q_OBJECT
private slots:
    void startWithoutArguments();
    void startWithTwoProjects();
    void onlyFirstProject();
    void secondProjectUnreadable();
    void firstArgumentNoFile_data();
    void firstArgumentNoFile();
    void arrangement();
    void fileMenuCancelled();
    void fileMenuOpensProject();
    void fileMenuOpenFails();
    void statusBarPanels();
    void qtDialogsInJapanese();
};

// With no arguments both viewers stay empty and keep their default titles. The helper layer names
// are still set and nothing is reported.
void TestApp::startWithoutArguments() {
    fixture::Forms forms;
    forms.start();
    QVERIFY(frmProgress);
    QVERIFY(!frmProgress->isVisible());
    QCOMPARE(caption(1), QStringLiteral("GISウィンドウ1"));
    QCOMPARE(caption(2), QStringLiteral("GISウィンドウ2"));
    QVERIFY(frmChildGIS1->GIS1->IsEmpty());
    QVERIFY(frmChildGIS2->GIS2->IsEmpty());
    QCOMPARE(SelectBuffersLayerName, QStringLiteral("_SelectMulti_Buffers"));
    QCOMPARE(ScopeLayerName, QStringLiteral("_Generate_Scope"));
    QCOMPARE(frmMain->windowTitle(), QStringLiteral("GIS Quenlow Synchronize"));
    QVERIFY(forms.messages.isEmpty());
    // No ini file is written before the program ends.
    QVERIFY(!QFile::exists(forms.iniPath()));
}

// Both projects load without a message. Afterwards each viewer holds the two helper layers and
// LoadingFromCommandLine is back to 0, which marks the end of the command-line start-up.
void TestApp::startWithTwoProjects() {
    QTemporaryDir data;
    const QString first = fixture::writeProject(data.path(), QStringLiteral("town.old.ttkgp"));
    const QString second =
        fixture::writeProject(data.path(), QStringLiteral("town_2024.ttkproject"));
    fixture::Forms forms;
    forms.start({first, second});
    QVERIFY2(forms.messages.isEmpty(), qPrintable(forms.messages.join('\n')));
    QCOMPARE(frmChildGIS1->GIS1->ProjectFile(), first);
    QCOMPARE(frmChildGIS2->GIS2->ProjectFile(), second);
    QCOMPARE(ProjectPath1, first);
    QCOMPARE(ProjectPath2, second);
    for (TGIS_ViewerWnd* viewer : {frmChildGIS1->GIS1, frmChildGIS2->GIS2}) {
        QVERIFY(viewer->Get(QStringLiteral("_SelectMulti_Buffers")));
        QVERIFY(viewer->Get(QStringLiteral("_Generate_Scope")));
    }
    // Only the last extension goes.
    QCOMPARE(caption(1), QStringLiteral("town.old"));
    QCOMPARE(caption(2), QStringLiteral("town_2024"));
    QVERIFY(!frmProgress->isVisible());
    QCOMPARE(LoadingFromCommandLine, 0);
}

// A second path that does not exist leaves window 2 empty while window 1 keeps its project; the
// test does not look at the messages.
void TestApp::onlyFirstProject() {
    QTemporaryDir data;
    const QString first = fixture::writeProject(data.path(), QStringLiteral("only.ttkgp"));
    fixture::Forms forms;
    forms.start({first, QDir(data.path()).filePath(QStringLiteral("missing.ttkproject"))});
    QCOMPARE(frmChildGIS1->GIS1->ProjectFile(), first);
    QVERIFY(frmChildGIS2->GIS2->IsEmpty());
    // The progress form does not stay up over the finished start-up.
    QVERIFY(!frmProgress->isVisible());
}

// The second file has a project section and a layer whose Path names a file that does not exist.
// At least one message must be caught, and window 1's project must survive the failure.
void TestApp::secondProjectUnreadable() {
    QTemporaryDir data;
    const QString first = fixture::writeProject(data.path(), QStringLiteral("only.ttkgp"));
    const QString second =
        fixture::writeText(QDir(data.path()).filePath(QStringLiteral("bad.ttkgp")),
                           "[Project]\nCS=EPSG:6677\n[Layer]\nPath=none.shp\n");
    fixture::Forms forms;
    forms.start({first, second});
    QCOMPARE(frmChildGIS1->GIS1->ProjectFile(), first);
    QVERIFY(!forms.messages.isEmpty());
    // The failed load still ends the start-up: no progress form stays up.
    QVERIFY(!frmProgress->isVisible());
    // and leaves window 2's tool bar as the settings say.
    QCOMPARE(frmChildGIS2->bbtnFullExtent->text(), QStringLiteral("全体"));
    QCOMPARE(frmChildGIS2->bbtnPrint->width(), 70);
}

// Two kinds of first argument that are not a readable file: a folder and a missing path.
void TestApp::firstArgumentNoFile_data() {
    QTest::addColumn<bool>("directory");
    QTest::newRow("directory") << true;
    QTest::newRow("missing file") << false;
}

// In both cases the argument is ignored silently: no project, no stored path and no message.
void TestApp::firstArgumentNoFile() {
    QFETCH(bool, directory);
    QTemporaryDir data;
    const QString argument =
        directory ? data.path() : QDir(data.path()).filePath(QStringLiteral("none.ttkproject"));
    fixture::Forms forms;
    forms.start({argument});
    QVERIFY(frmChildGIS1->GIS1->IsEmpty());
    QVERIFY(ProjectPath1.isEmpty());
    QVERIFY(!frmProgress->isVisible());
    QVERIFY(forms.messages.isEmpty());
}

// S1Click sets ArrangeIndex 1, which stacks the windows top to bottom at the client area's full
// width. V1Click sets 0, which puts them side by side at full height.
void TestApp::arrangement() {
    fixture::Forms forms;
    forms.start();
    const auto g1 = [] { return frmChildGIS1->geometry(); };
    const auto g2 = [] { return frmChildGIS2->geometry(); };

    frmMain->S1Click();
    QCOMPARE(ArrangeIndex, 1);
    QCOMPARE(g1().left(), g2().left());
    QVERIFY(g1().bottom() < g2().top());
    QCOMPARE(g1().width(), frmMain->ClientArea->contentsRect().width());
    QCOMPARE(ActiveWindowNo, 1);
    QCOMPARE(frmMain->StatusBar1->panelText(4), QStringLiteral("ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ:1"));

    // A resize keeps the chosen arrangement, and makes window 1 the driver again.
    frmMain->ClientArea->setActiveSubWindow(frmChildGIS2);
    QCOMPARE(ActiveWindowNo, 2);
    frmMain->resize(900, 700);
    // QTRY_COMPARE processes events while it polls, so a re-layout that arrives through the event
    // queue after the resize is waited for.
    QTRY_COMPARE(g1().width(), frmMain->ClientArea->contentsRect().width());
    QVERIFY(g1().bottom() < g2().top());
    QCOMPARE(ActiveWindowNo, 1);

    frmMain->V1Click();
    QCOMPARE(ArrangeIndex, 0);
    QCOMPARE(g1().top(), g2().top());
    QVERIFY(g1().right() < g2().left());
    QCOMPARE(g1().height(), frmMain->ClientArea->contentsRect().height());
}

// Window 1 already holds a project; cancelling the dialog from N11Click must leave its path,
// viewer and caption unchanged. The dialog must have run exactly once with the two filters.
void TestApp::fileMenuCancelled() {
    QTemporaryDir data;
    const QString project = fixture::writeProject(data.path(), QStringLiteral("a.ttkproject"));
    fixture::Forms forms;
    forms.start({project});
    DialogAnswer answer(std::nullopt);
    frmMain->N11Click();
    QCOMPARE(answer.runs, 1);
    QCOMPARE(answer.filters.size(), 2);
    QCOMPARE(answer.filters,
             (QStringList{QStringLiteral("プロジェクトファイル(*.ttkprojectまたは*.ttkgp) "
                                         "(*.ttkproject *.ttkgp)"),
                          QStringLiteral("全てのファイル(*.*) (*)")}));
    // The list shows the descriptions only: they already name the patterns.
    QVERIFY(frmMain->OpenDialogProject->testOption(QFileDialog::HideNameFilterDetails));
    QCOMPARE(ProjectPath1, project);
    QCOMPARE(frmChildGIS1->GIS1->ProjectFile(), project);
    QCOMPARE(caption(1), QStringLiteral("a"));
}

// N21Click loads into window 2 only. Window 1 keeps its default caption and stays empty.
void TestApp::fileMenuOpensProject() {
    QTemporaryDir data;
    const QString project = fixture::writeProject(data.path(), QStringLiteral("town.ttkproject"));
    fixture::Forms forms;
    forms.start();
    DialogAnswer answer(project);
    frmMain->N21Click();
    QCOMPARE(frmChildGIS2->GIS2->ProjectFile(), project);
    QVERIFY(frmChildGIS2->GIS2->Get(QStringLiteral("_Generate_Scope")));
    QCOMPARE(caption(2), QStringLiteral("town"));
    QCOMPARE(caption(1), QStringLiteral("GISウィンドウ1"));
    QVERIFY(frmChildGIS1->GIS1->IsEmpty());
}

// A file that is not a project makes the open throw. Because the handler is called directly and
// not from an event, the exception reaches the test itself.
void TestApp::fileMenuOpenFails() {
    QTemporaryDir data;
    const QString broken =
        fixture::writeText(QDir(data.path()).filePath(QStringLiteral("broken.ttkproject")),
                           QByteArrayLiteral("this is no project\n"));
    fixture::Forms forms;
    forms.start();
    DialogAnswer answer(broken);
    QVERIFY_THROWS_EXCEPTION(std::exception, frmMain->N21Click());
    // The path is stored before the opening; the captions are not updated.
    QCOMPARE(ProjectPath2, broken);
    QCOMPARE(caption(2), QStringLiteral("GISウィンドウ2"));
    QVERIFY(frmChildGIS2->GIS2->Get(QStringLiteral("_Generate_Scope")) == nullptr);
}

void TestApp::statusBarPanels() {
    fixture::Forms forms;
    forms.start();
    const QList<int> widths = {26, 380, 240, 250, 100, 40};
    // The panel count is checked first so the width loop compares all six panels and no more.
    QCOMPARE(frmMain->StatusBar1->panelCount(), 6);
    for (int i = 0; i < widths.size(); ++i)
        QCOMPARE(frmMain->StatusBar1->panelWidth(i), widths[i]);
    QCOMPARE(frmMain->findChild<QAction*>(QStringLiteral("N21"))->text(),
             QStringLiteral("プロジェクト２の読み込み(&2)"));
}

// Qt's own dialogs and buttons speak Japanese once the translation is in.
void TestApp::qtDialogsInJapanese() {
    // The returned flag is checked before any text, so a missing translation file fails here with
    // a hint instead of as a mismatch further down.
    QVERIFY2(app::installQtTranslation(*QCoreApplication::instance()),
             "qtbase_ja.qm is missing (package qt6-translations-l10n)");
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
    QFileDialog dialog;
    // The widget-based dialog is forced so that its QLabel children exist; their texts come from
    // Qt's translation.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text();
    QVERIFY2(labels.contains(QStringLiteral("ファイル名(&N):")), qPrintable(labels.join(u'|')));
}

// QTEST_MAIN supplies main and the application object that the forms need.
QTEST_MAIN(TestApp)
#include "test_app.moc"
