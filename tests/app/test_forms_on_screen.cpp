// Runs on a 1600 x 1100 offscreen screen (see CMakeLists.txt): where the
// program puts its windows, and whether their texts show whole.

#include "forms_fixture.h"

#include "login/auth_user_form.h"
#include "platform/ini_file.h"
#include "platform/screen_area.h"
#include "platform/status_bar.h"
#include "print/print_form.h"
#include "search/search_element_form.h"
#include "settings/radio_group.h"
#include "settings/settings_form.h"
#include "update/version_form.h"
#include "util/progress_form.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

namespace {

// The primary screen's available geometry, without the areas the desktop reserves. Every placement
// check here compares against it.
QRect screenArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// What a widget is called in a failure message.
QString describe(const QWidget* widget, const QString& text) {
    // The object name if there is one, else the class name, followed by the text in quotes, for
    // example QPushButton "開く".
    const QString name = widget->objectName().isEmpty()
                             ? QString::fromLatin1(widget->metaObject()->className())
                             : widget->objectName();
    return QStringLiteral("%1 \"%2\"").arg(name, text);
}

QString withoutMnemonic(QString text) {
    // Literal "&&" is first parked as \x01 so that dropping the mnemonic ampersands keeps it. For
    // example "&Save && Exit" becomes "Save \x01 Exit" and then "Save & Exit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Every text of a widget now showing under root (itself included) that its
// widget cuts or elides: labels, buttons, check boxes, group titles, tabs,
// and every item of a drop-down list in the box's own text field (any item
// can become the one shown).
QStringList textsCut(QWidget* root) {
    // Each widget kind is measured its own way. QToolButton and QPushButton are tested before the
    // general QAbstractButton case, because they would match it too.
    QStringList cut;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible())
            continue;
        const QFontMetrics metrics(widget->font());
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty())
                continue;
            // A word-wrapped label must fit the height it needs at its current width. Any other
            // label needs its size-hint width and its text's height, counting line breaks, within
            // the contents rectangle.
            const bool fits =
                label->wordWrap()
                    ? label->heightForWidth(label->width()) <= label->height()
                    : label->sizeHint().width() <= label->width() &&
                          metrics.size(0, label->text()).height() <= label->contentsRect().height();
            if (!fits)
                cut << describe(label, label->text());
        } else if (auto* tool = qobject_cast<QToolButton*>(widget)) {
            // Each line of a tool button's text is measured separately, with 4 pixels kept for the
            // button's frame.
            for (const QString& line : tool->text().split(QLatin1Char('\n')))
                if (metrics.horizontalAdvance(line) > tool->width() - 4)
                    cut << describe(tool, line);
        } else if (auto* push = qobject_cast<QPushButton*>(widget)) {
            // The style's button margin is added to the width of the text as shown, without its
            // mnemonic ampersand.
            const int margin = push->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push);
            if (metrics.horizontalAdvance(withoutMnemonic(push->text())) + margin > push->width())
                cut << describe(push, push->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // For check boxes and radio buttons the size hint includes the indicator, so it is
            // compared with the width the button was given.
            if (!button->text().isEmpty() && button->sizeHint().width() > button->width())
                cut << describe(button, button->text());
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            // Two average character widths are allowed for the space around a group box's title.
            if (metrics.horizontalAdvance(box->title()) + 2 * metrics.averageCharWidth() >
                box->width())
                cut << describe(box, box->title());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // The option is filled like the one the box paints with, so the edit-field rectangle
            // matches the space the shown item really gets.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            option.frame = combo->hasFrame();
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, combo);
            for (int i = 0; i < combo->count(); ++i)
                if (metrics.horizontalAdvance(combo->itemText(i)) + 4 > field.width())
                    cut << describe(combo, combo->itemText(i));
            // The list dropped down: each item's text with the padding the
            // style gives a list item.
            combo->showPopup();
            const QAbstractItemView* list = combo->view();
            const QFontMetrics listMetrics(list->font());
            for (int i = 0; i < combo->count(); ++i) {
                QStyleOptionViewItem item;
                item.initFrom(list);
                // The item's rectangle is set to the text's own size; the delegate's size hint
                // then adds the style's padding for a list item.
                item.rect = QRect(QPoint(), listMetrics.size(0, combo->itemText(i)));
                if (list->itemDelegate()->sizeHint(item, combo->model()->index(i, 0)).width() >
                    list->viewport()->width())
                    cut << describe(combo, combo->itemText(i) + QStringLiteral(" (dropped down)"));
            }
            combo->hidePopup();
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            // Half the style's horizontal tab space is counted as the text's margin inside the tab
            // rectangle.
            const int space = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
            for (int i = 0; i < tabs->count(); ++i)
                if (metrics.horizontalAdvance(withoutMnemonic(tabs->tabText(i))) + space / 2 >
                    tabs->tabRect(i).width())
                    cut << describe(tabs, tabs->tabText(i));
        }
    }
    return cut;
}

// The outer bounds of a window, checked to lie wholly in the screen's area.
bool onScreen(const QWidget* window) {
    // frameGeometry includes the title bar and the frame, so the whole window must lie in the
    // available area.
    return screenArea().contains(window->frameGeometry());
}

// Runs action, which shows one real message box; notes where the box stood
// and closes it.
QRect messageBoxFrameDuring(const std::function<void()>& action) {
    // action blocks in the modal box's own loop, and the 20 ms timer runs inside that loop. The
    // timer notes the frame of the active modal QMessageBox and accepts it, which lets action
    // return. If no box appears, the rectangle stays empty.
    QRect frame;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&frame] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            frame = box->frameGeometry();
            box->accept();
        }
    });
    closer.start(20);
    action();
    return frame;
}

// Each value is one row of textsShowWhole. PrintWholeView, PrintLayer and PrintCoordinates must
// stay consecutive, because the print scene's radio index is found by subtracting PrintWholeView.
enum class Scene {
    MapWindowsAttributes,
    MapWindowsResults,
    MapWindowsSmallButtons,
    Settings,
    SearchBasic,
    SearchAdvanced,
    PrintWholeView,
    PrintLayer,
    PrintCoordinates,
    About,
    Progress,
    Login,
};

} // namespace

Q_DECLARE_METATYPE(Scene)

class TestFormsOnScreen : public QObject {
    Q_OBJECT
private slots:
    void fitIntoArea_data();
    void fitIntoArea();
    void mainWindowAtStart_data();
    void mainWindowAtStart();
    void placedFormsOnScreen_data();
    void placedFormsOnScreen();
    void messageBoxOverItsWindow();
    void textsShowWhole_data();
    void textsShowWhole();
};

void TestFormsOnScreen::fitIntoArea_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("expected");
    // Area: (0, 30), 1600 x 1040, as with a task bar of 30 pixels above and below.
    QTest::newRow("inside stays") << QRect(100, 100, 400, 300) << QRect(100, 100, 400, 300);
    QTest::newRow("below the bottom moves up")
        << QRect(100, 900, 400, 300) << QRect(100, 1070 - 300, 400, 300);
    QTest::newRow("past the right moves left")
        << QRect(1400, 100, 400, 300) << QRect(1200, 100, 400, 300);
    QTest::newRow("above and left moves in") << QRect(-50, 0, 400, 300) << QRect(0, 30, 400, 300);
    QTest::newRow("taller than the area shrinks")
        << QRect(100, 200, 400, 1500) << QRect(100, 30, 400, 1040);
    QTest::newRow("larger both ways fills it")
        << QRect(-10, -10, 2000, 2000) << QRect(0, 30, 1600, 1040);
}

void TestFormsOnScreen::fitIntoArea() {
    QFETCH(QRect, frame);
    QFETCH(QRect, expected);
    QCOMPARE(platform::fitIntoArea(frame, QRect(0, 30, 1600, 1040)), expected);
    // An empty area leaves the frame as it is.
    QCOMPARE(platform::fitIntoArea(frame, QRect()), frame);
}

void TestFormsOnScreen::mainWindowAtStart_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QSize>("size");
    // The stored 1280 x 1024 was centred by the design size and then grown
    // downwards: the status bar fell below a 1100-pixel screen.
    QTest::newRow("no ini: stored default") << QByteArray() << QSize(1280, 1024);
    QTest::newRow("stored size") << QByteArray("[作業環境]\nフォーム幅=1400\nフォーム高=1090\n")
                                 << QSize(1400, 1090);
    QTest::newRow("larger than the screen")
        << QByteArray("[作業環境]\nフォーム幅=2500\nフォーム高=1800\n") << QSize();
}

void TestFormsOnScreen::mainWindowAtStart() {
    QFETCH(QByteArray, ini);
    QFETCH(QSize, size);
    fixture::Forms forms;
    if (!ini.isEmpty())
        fixture::writeText(forms.iniPath(), ini);
    forms.start();
    // The short wait lets the placement settle before the frame is read.
    QTest::qWait(50);
    const QRect frame = frmMain->frameGeometry();
    QVERIFY2(onScreen(frmMain), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                               .arg(frame.x())
                                               .arg(frame.y())
                                               .arg(frame.width())
                                               .arg(frame.height())));
    if (size.isValid()) {
        QCOMPARE(frmMain->size(), size);
        const QPoint offCentre = frame.center() - screenArea().center();
        // Up to 4 pixels off centre are accepted, counted across both axes, to allow for rounding
        // when sizes are halved.
        QVERIFY2(offCentre.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    } else {
        QCOMPARE(frame.size(), screenArea().size());
    }
    // The size written at exit is the one the window really had.
    const QSize shown = frmMain->size();
    // Stopping the forms writes the ini file, which is then compared with the size seen before the
    // stop.
    forms.stop();
    const platform::TIniFile written(forms.iniPath());
    QCOMPARE(written.ReadInteger(QStringLiteral("作業環境"), QStringLiteral("フォーム幅"), 0),
             shown.width());
    QCOMPARE(written.ReadInteger(QStringLiteral("作業環境"), QStringLiteral("フォーム高"), 0),
             shown.height());
}

void TestFormsOnScreen::placedFormsOnScreen_data() {
    QTest::addColumn<QPoint>("mainAt");
    // The user may drag the main window partly off the screen; the forms
    // placed at its corners or centred over it must not follow.
    QTest::newRow("main window centred") << QPoint();
    QTest::newRow("main window past the bottom right") << QPoint(1000, 700);
    QTest::newRow("main window past the top left") << QPoint(-900, -600);
}

void TestFormsOnScreen::placedFormsOnScreen() {
    QFETCH(QPoint, mainAt);
    fixture::Forms forms;
    // An empty user database is written so that the start-up leaves a login form, which is checked
    // at the end.
    fixture::writeText(forms.folder.filePath(QStringLiteral("auth_user.sqlite")), "");
    forms.start();
    if (!mainAt.isNull())
        frmMain->move(mainAt);
    QTest::qWait(20);

    const auto check = [](const char* what, QWidget* form) {
        // The text what names the form in the failure message.
        QVERIFY2(form->isVisible(), what);
        QVERIFY2(onScreen(form), what);
    };
    // The print and search forms are shared by both map windows. Each is hidden again so that the
    // next window's button shows it afresh.
    for (int n : {1, 2}) {
        MapWindow(n)->bbtnPrint->click();
        check(n == 1 ? "print form of window 1" : "print form of window 2", frmPrint);
        frmPrint->hide();
        MapWindow(n)->bbtnSearch->click();
        ShowSearchForm(); // the search warns (no layer), so it is shown by hand
        check(n == 1 ? "search form of window 1" : "search form of window 2", frmSearchElement);
        frmSearchElement->hide();
    }
    frmMain->O2Click();
    check("settings form", frmSettings);
    frmMain->V2Click();
    check("About box", frmVersion);
    ShowProgress(QStringLiteral("プロジェクト１を読込中"), QStringLiteral("1 / 2"), 1, 2);
    check("progress form", frmProgress);
    QVERIFY(frmAuthUser);
    KeepLoginBoxCentered(frmAuthUser, frmMain);
    check("login box", frmAuthUser);
}

void TestFormsOnScreen::messageBoxOverItsWindow() {
    fixture::Forms forms;
    forms.start();
    // The main window is put top left and made smaller, away from the hidden search form's last
    // place, so a box centred there could not pass the check by chance.
    frmMain->move(40, 30);
    frmMain->resize(800, 600);
    QTest::qWait(20);
    // Uncaught for once: the real box is wanted.
    const platform::ScopedMessageSink boxes{platform::MessageSink()};
    // The search warns about its form before the form is shown: the box
    // stands over the main window, not over the hidden form's last place.
    frmSearchElement->move(1250, 850);
    const QRect searchWarning = messageBoxFrameDuring([] {
        platform::showMessage(platform::MessageKind::Warning,
                              QStringLiteral("検索対象のレイヤーを選択してください"),
                              frmSearchElement);
    });
    QVERIFY(!searchWarning.isEmpty());
    QVERIFY(frmMain->frameGeometry().contains(searchWarning.center()));

    frmPrint->show();
    frmPrint->move(900, 700);
    QTest::qWait(20);
    // The test relies on the empty template file name making bbtnStartClick warn with a box over
    // the print form.
    frmPrint->editTemplateFname->clear();
    const QRect printWarning = messageBoxFrameDuring([] { frmPrint->bbtnStartClick(); });
    QVERIFY(frmPrint->frameGeometry().contains(printWarning.center()));
}

void TestFormsOnScreen::textsShowWhole_data() {
    QTest::addColumn<Scene>("scene");
    QTest::newRow("map windows, attribute page") << Scene::MapWindowsAttributes;
    QTest::newRow("map windows, result page") << Scene::MapWindowsResults;
    QTest::newRow("map windows, small buttons") << Scene::MapWindowsSmallButtons;
    QTest::newRow("settings") << Scene::Settings;
    QTest::newRow("search, basic") << Scene::SearchBasic;
    QTest::newRow("search, advanced") << Scene::SearchAdvanced;
    QTest::newRow("print, whole view") << Scene::PrintWholeView;
    QTest::newRow("print, layer") << Scene::PrintLayer;
    QTest::newRow("print, coordinates") << Scene::PrintCoordinates;
    QTest::newRow("About") << Scene::About;
    QTest::newRow("progress") << Scene::Progress;
    QTest::newRow("login") << Scene::Login;
}

// Sets each scene's longest texts, waits until the root form is on screen, and expects textsCut to
// find nothing under it.
void TestFormsOnScreen::textsShowWhole() {
    QFETCH(Scene, scene);
    fixture::Forms forms;
    if (scene == Scene::Login)
        fixture::writeText(forms.folder.filePath(QStringLiteral("auth_user.sqlite")), "");
    if (scene == Scene::MapWindowsSmallButtons)
        fixture::writeText(forms.iniPath(), "[作業環境]\nビューイングボタンサイズ=1\n");
    forms.start();

    QWidget* root = frmMain;
    switch (scene) {
    case Scene::MapWindowsAttributes:
    case Scene::MapWindowsResults:
    case Scene::MapWindowsSmallButtons:
        for (int n : {1, 2}) {
            // The panel as its button opens it, with the longest choice shown.
            MapWindow(n)->bbtnLayerPanelChange->click();
            MapWindow(n)->cmbDoWhenDoubleClick->setCurrentIndex(4);
            // The comparison gives 0 for the attribute page and 1 for the result page.
            MapWindow(n)->PageControlAttr->setCurrentIndex(scene == Scene::MapWindowsResults);
            MapWindow(n)->StatusBar1->setPanelText(0, QStringLiteral("-12345.678, -123456.789"));
            MapWindow(n)->StatusBar1->setPanelText(1,
                                                   QStringLiteral("0.91 px | 13.71 twp | 1:4134"));
        }
        // The longest texts the main window's panels carry.
        frmMain->StatusBar1->setPanelText(0, QStringLiteral("[新]"));
        frmMain->StatusBar1->setPanelText(
            1, QStringLiteral("ここをダブルクリックすると自動でバージョンアップ可能です！"));
        frmMain->StatusBar1->setPanelText(
            2, FormatLoginGreeting(QStringLiteral("山田太郎"),
                                   QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))));
        frmMain->StatusBar1->setPanelText(4, QStringLiteral("ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ:2"));
        break;
    case Scene::Settings:
        frmMain->O2Click();
        root = frmSettings;
        break;
    case Scene::SearchBasic:
    case Scene::SearchAdvanced:
        ShowSearchForm();
        // The comparison gives radio index 0 for basic and 1 for advanced. UpdateConditionPanels
        // is then called so the panels follow the new choice.
        frmSearchElement->radiogrpJoken->setItemIndex(scene == Scene::SearchAdvanced);
        UpdateConditionPanels();
        frmSearchElement->LabelTargetLayername->setText(QStringLiteral("_SelectMulti_Buffers"));
        root = frmSearchElement;
        break;
    case Scene::PrintWholeView:
    case Scene::PrintLayer:
    case Scene::PrintCoordinates:
        frmChildGIS1->bbtnPrint->click();
        // For example, PrintLayer minus PrintWholeView gives radio index 1.
        frmPrint->radiogrpPrintCentroid->setItemIndex(static_cast<int>(scene) -
                                                      static_cast<int>(Scene::PrintWholeView));
        frmPrint->UpdatePrintExtentControls();
        root = frmPrint;
        break;
    case Scene::About:
        frmMain->V2Click();
        // A fixed version text keeps the result independent of the build's own version.
        frmVersion->lblVersion->setText(QStringLiteral("Ver 1.0.0.0"));
        root = frmVersion;
        break;
    case Scene::Progress:
        ShowProgress(QStringLiteral("プロジェクト２を読込中"), QStringLiteral("100000 / 100000"), 1,
                     2);
        root = frmProgress;
        break;
    case Scene::Login:
        root = frmAuthUser;
        break;
    }
    QVERIFY(root);
    // After the form is exposed, the short wait lets the pending layout finish before anything is
    // measured.
    QVERIFY(QTest::qWaitForWindowExposed(root));
    QTest::qWait(50);
    const QStringList cut = textsCut(root);
    // The failure message lists every cut text with its widget, separated by semicolons.
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestFormsOnScreen)
#include "test_forms_on_screen.moc"
