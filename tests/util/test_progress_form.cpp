/*
 * Tests the progress window and the functions ShowProgress and HideProgress, which act on whatever
 * the global frmProgress points to. init gives each test a fresh TfrmProgress and points the
 * global at it, and cleanup destroys it. The cases check the first look of the form, that empty
 * texts keep the earlier ones, that the position is held to the maximum, that hiding or closing is
 * undone by the next report, and that both functions return when no form exists.
 */
#include "util/progress_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QtTest>

#include <memory>

class TestProgressForm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void visibleFromCreation();
    void emptyTextsKeepEarlierOnes();
    void positionAboveMaximum();
    void hideAndShowAgain();
    void withoutForm();

private:
    // Owns the form under test; frmProgress points at it only between init and cleanup.
    std::unique_ptr<TfrmProgress> m_form;
};

void TestProgressForm::init() {
    m_form = std::make_unique<TfrmProgress>();
    frmProgress = m_form.get();
}

void TestProgressForm::cleanup() {
    m_form.reset();
}

void TestProgressForm::visibleFromCreation() {
    QVERIFY(m_form->isVisible());
    QVERIFY(m_form->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("進捗"));
    QCOMPARE(m_form->labelTitle->text(), QStringLiteral("しばらくお待ちください"));
    QCOMPARE(m_form->labelMessage->text(), QStringLiteral("--"));
    QCOMPARE(m_form->ProgressBar1->value(), 0);
    QCOMPARE(m_form->ProgressBar1->maximum(), 100);
}

void TestProgressForm::emptyTextsKeepEarlierOnes() {
    ShowProgress(QStringLiteral("検索中"), QStringLiteral("3 件"), 3, 10);
    // Empty title and message leave the labels as they were; only the position moves, from 3 to 7.
    ShowProgress({}, {}, 7, 10);
    QCOMPARE(m_form->labelTitle->text(), QStringLiteral("検索中"));
    QCOMPARE(m_form->labelMessage->text(), QStringLiteral("3 件"));
    QCOMPARE(m_form->ProgressBar1->value(), 7);
}

void TestProgressForm::positionAboveMaximum() {
    // A position of 250 with a maximum of 200 shows as 200. With a maximum of 0, the test only
    // requires the value to equal whatever maximum results.
    ShowProgress({}, {}, 250, 200);
    QCOMPARE(m_form->ProgressBar1->maximum(), 200);
    QCOMPARE(m_form->ProgressBar1->value(), 200);
    ShowProgress({}, {}, 5, 0);
    QCOMPARE(m_form->ProgressBar1->value(), m_form->ProgressBar1->maximum());
}

void TestProgressForm::hideAndShowAgain() {
    HideProgress();
    QVERIFY(!m_form->isVisible());
    // A second HideProgress on a hidden form must have no effect.
    HideProgress();
    QVERIFY(!m_form->isVisible());
    // The user's close box only hides it; the next report shows it again.
    ShowProgress(QStringLiteral("a"), {}, 1, 2);
    m_form->close();
    QVERIFY(!m_form->isVisible());
    ShowProgress(QStringLiteral("b"), QStringLiteral("1 / 2"), 1, 2);
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->labelTitle->text(), QStringLiteral("b"));
    QVERIFY(frmProgress);
}

void TestProgressForm::withoutForm() {
    // Destroying the form must clear frmProgress, and both functions must then return with no form
    // to work on.
    m_form.reset();
    QVERIFY(!frmProgress);
    ShowProgress(QStringLiteral("x"), QStringLiteral("y"), 1, 1);
    HideProgress();
}

QTEST_MAIN(TestProgressForm)
#include "test_progress_form.moc"
