/*
 * Tests the attribute search: BuildSearchCondition turns a field, an operator index and a keyword
 * into a query string, and RunAttributeSearch fills a result grid with the layer's hits.
 * initTestCase writes the buildings shapefile into a temporary folder once, and every test then
 * reads that one layer through buildings(). Condition tests open a TGIS_DataSet on the layer,
 * build a string and either compare it or run it through uidsFound. Grid tests start from
 * makeGrid, run searches into it and read it back with column and cells. The expected hits and
 * values depend on the shapes the fixture writes.
 */
#include "search_fixture.h"

#include "gis/dataset.h"
#include "gis/errors.h"
#include "gis/layer_vector.h"
#include "gis/project_file.h"
#include "gis/viewer.h"
#include "platform/error.h"
#include "search/search_condition.h"
#include "search/search_run.h"
#include "util/progress_form.h"

#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Returns one text per row of the column, with an empty string where the cell has no item, so the
// list always has rowCount entries and can be compared position by position.
QStringList column(const QTableWidget& grid, int col) {
    QStringList texts;
    for (int row = 0; row < grid.rowCount(); ++row) {
        const QTableWidgetItem* item = grid.item(row, col);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

// Every cell of the grid, row by row.
QStringList cells(const QTableWidget& grid) {
    // Columns are appended one after another, so a grid of 3 rows and 3 columns gives 9 texts with
    // all of column 0 first; the one-hit expectation in resultGridRows is written in that order.
    QStringList texts;
    for (int col = 0; col < grid.columnCount(); ++col)
        texts << column(grid, col);
    return texts;
}

// A result grid as the map window makes it: three columns, a header row and one empty row.
std::unique_ptr<QTableWidget> makeGrid() {
    // Two rows and three columns with only the top-left header set; the search is expected to
    // write the other headers and to leave one empty row after the hits.
    auto grid = std::make_unique<QTableWidget>(2, 3);
    grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("レイヤー")));
    return grid;
}

} // namespace

class TestSearchRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void buildCondition_data();
    void buildCondition();
    void unknownFieldRaises();
    void operatorItems();
    void conditionMeaning_data();
    void conditionMeaning();
    void resultGridRows();
    void resultValues();
    void badQueryKeepsGrid();
    void layerClosedDuringRun();

private:
    // The cast is only valid after initTestCase has checked that the layer is a vector layer.
    TGIS_LayerVector* buildings() const { return static_cast<TGIS_LayerVector*>(m_layer.get()); }
    // Runs the search into a fresh grid and returns the uid column of the hit rows.
    QStringList uidsFound(const QString& condition);

    // Holds the shapefile and, in layerClosedDuringRun, the project; QTemporaryDir removes it when
    // the test object is destroyed.
    QTemporaryDir m_dir;
    // One layer shared by all tests, so no test may change its contents.
    std::unique_ptr<TGIS_Layer> m_layer;
};

void TestSearchRun::initTestCase() {
    const QString shp = searchfixture::writeBuildings(m_dir.path());
    m_layer = OpenLayerFile(shp);
    QVERIFY(m_layer && m_layer->IsVector());
    // Some layers come back already open from OpenLayerFile, so Open is only called when needed.
    if (!m_layer->IsOpened())
        m_layer->Open();
    // This name is what the first column of the result grid shows for each hit.
    m_layer->SetName(QStringLiteral("建物"));
    // The Shift_JIS attributes come back as the same Japanese text.
    QCOMPARE(TGIS_Shape(buildings(), 1).GetField(QStringLiteral("名称")).toString(),
             QStringLiteral("みどり小学校"));
}

// Operator indices 0 to 7 stand for =, >, >=, <, <=, contains, not contains and starts with; a
// text field takes only 0, 5, 6 and 7, and a number field only 0 to 4. An empty expected condition
// means the input is refused, which includes any index outside 0 to 7.
void TestSearchRun::buildCondition_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("condition");
    const QString name = QStringLiteral("名称");
    const QString kw = QStringLiteral("abc");
    QTest::newRow("text =") << name << 0 << kw << QStringLiteral("名称='abc'");
    QTest::newRow("text >") << name << 1 << kw << QString();
    QTest::newRow("text >=") << name << 2 << kw << QString();
    QTest::newRow("text <") << name << 3 << kw << QString();
    QTest::newRow("text <=") << name << 4 << kw << QString();
    QTest::newRow("text contains") << name << 5 << kw << QStringLiteral("名称 Like '%abc%'");
    QTest::newRow("text not contains")
        << name << 6 << kw << QStringLiteral("名称 not Like '%abc%'");
    QTest::newRow("text starts with") << name << 7 << kw << QStringLiteral("名称 Like 'abc%'");
    QTest::newRow("text no operator") << name << -1 << kw << QString();
    QTest::newRow("text operator 8") << name << 8 << kw << QString();
    QTest::newRow("text blanks kept")
        << name << 0 << QStringLiteral(" a ") << QStringLiteral("名称=' a '");
    QTest::newRow("quote doubled")
        << name << 0 << QStringLiteral("O'Brien") << QStringLiteral("名称='O''Brien'");
    // Each quote in the keyword is doubled, so "' OR 名称 Like '" stays a single literal inside
    // '%…%' and cannot close the string early.
    QTest::newRow("quote cannot end the text")
        << name << 5 << QStringLiteral("' OR 名称 Like '")
        << QStringLiteral("名称 Like '%'' OR 名称 Like ''%'");
    // Only quotes are escaped: a % in the keyword is left as is and so still acts as a wildcard in
    // Like.
    QTest::newRow("percent stays a wildcard")
        << name << 5 << QStringLiteral("100%") << QStringLiteral("名称 Like '%100%%'");
    QTest::newRow("empty text keyword") << name << 0 << QString() << QStringLiteral("名称=''");

    const QString floors = QStringLiteral("階数");
    QTest::newRow("number =") << floors << 0 << QStringLiteral("100") << QStringLiteral("階数=100");
    QTest::newRow("number >") << floors << 1 << QStringLiteral("100") << QStringLiteral("階数>100");
    QTest::newRow("number >=") << floors << 2 << QStringLiteral("100")
                               << QStringLiteral("階数>=100");
    QTest::newRow("number <") << floors << 3 << QStringLiteral("100") << QStringLiteral("階数<100");
    QTest::newRow("number <=") << floors << 4 << QStringLiteral("100")
                               << QStringLiteral("階数<=100");
    QTest::newRow("number contains") << floors << 5 << QStringLiteral("1") << QString();
    QTest::newRow("number not contains") << floors << 6 << QStringLiteral("1") << QString();
    QTest::newRow("number starts with") << floors << 7 << QStringLiteral("1") << QString();
    QTest::newRow("number no operator") << floors << -1 << QStringLiteral("1") << QString();
    // A real field passes the keyword through unchanged, leading blank and exponent included.
    QTest::newRow("real keeps the keyword")
        << QStringLiteral("面積") << 4 << QStringLiteral(" -3.5e2")
        << QStringLiteral("面積<= -3.5e2");
    // A number field accepts a single quoted literal but refuses a second condition, a word, an
    // empty keyword and an unclosed quote.
    QTest::newRow("number quoted literal")
        << floors << 0 << QStringLiteral("'2'") << QStringLiteral("階数='2'");
    QTest::newRow("number with a second condition")
        << floors << 0 << QStringLiteral("1 OR 1=1") << QString();
    QTest::newRow("number word") << floors << 0 << QStringLiteral("abc") << QString();
    QTest::newRow("number empty") << floors << 0 << QString() << QString();
    QTest::newRow("number unclosed quote") << floors << 0 << QStringLiteral("'2") << QString();
    // The system field is matched in any case and kept as typed.
    QTest::newRow("system field any case")
        << QStringLiteral("gis_uid") << 2 << QStringLiteral("3") << QStringLiteral("gis_uid>=3");
    // A field name containing a dot is wrapped in double quotes.
    QTest::newRow("field name with a dot quoted")
        << QStringLiteral("db.code") << 0 << QStringLiteral("C1")
        << QStringLiteral("\"db.code\"='C1'");
}

void TestSearchRun::buildCondition() {
    QFETCH(QString, field);
    QFETCH(int, op);
    QFETCH(QString, keyword);
    QFETCH(QString, condition);
    TGIS_DataSet dataSet;
    dataSet.Open(buildings(), buildings()->Extent());
    QCOMPARE(BuildSearchCondition(dataSet, field, op, keyword), condition);
    // What is built, the layer can read.
    if (!condition.isEmpty())
        buildings()->Loop(buildings()->Extent(), condition);
}

void TestSearchRun::unknownFieldRaises() {
    TGIS_DataSet dataSet;
    dataSet.Open(buildings(), buildings()->Extent());
    // The empty field is refused too; for it the contains check always passes, so only the
    // exception matters.
    for (const QString& field : {QStringLiteral("無い項目"), QString()}) {
        try {
            BuildSearchCondition(dataSet, field, 0, QStringLiteral("1"));
            QFAIL("an unknown field must raise");
        } catch (const EGIS_Exception& e) {
            QVERIFY2(e.message().contains(field), qPrintable(e.message()));
        }
    }
}

void TestSearchRun::operatorItems() {
    const QStringList items = search::conditionOperatorItems();
    // The eight items line up with operator indices 0 to 7; the mixed full- and half-width
    // brackets are compared exactly.
    QCOMPARE(items.size(), 8);
    QCOMPARE(items[2], QStringLiteral(">= (以上）"));
    QCOMPARE(items[3], QStringLiteral("< （より小さい)"));
    QCOMPARE(items[7], QStringLiteral("(xxxで始まる)"));
}

QStringList TestSearchRun::uidsFound(const QString& condition) {
    auto grid = makeGrid();
    const int count =
        RunAttributeSearch(grid.get(), buildings(), QStringLiteral("名称"), condition);
    // With no hits the grid is not rewritten, so reading column 1 would return makeGrid's content;
    // returning early avoids that.
    if (count == 0)
        return {};
    // Row 0 is the header and the empty row comes after the hits, so mid(1, count) keeps just the
    // hit uids.
    return column(*grid, 1).mid(1, count);
}

void TestSearchRun::conditionMeaning_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("uids");
    const QString name = QStringLiteral("名称");
    // Expected uids are listed in uid order, which is the order the grid is filled.
    QTest::newRow("contains, in uid order")
        << name << 5 << QStringLiteral("小学校") << QStringList{"1", "2"};
    QTest::newRow("starts with") << name << 7 << QStringLiteral("みどり") << QStringList{"1"};
    QTest::newRow("equal to a name with a quote")
        << name << 0 << QStringLiteral("O'Brien 商店") << QStringList{"3"};
    QTest::newRow("contains a quote") << name << 5 << QStringLiteral("'B") << QStringList{"3"};
    // The quote is escaped, so the keyword is searched as plain text and nothing matches.
    QTest::newRow("a quote cannot widen the search")
        << name << 5 << QStringLiteral("x' OR 名称 Like '%") << QStringList{};
    // "%100%%" matches uids 4 and 6, while the equal condition below treats % as a character and
    // matches 4 only.
    QTest::newRow("percent in contains is a wildcard")
        << name << 5 << QStringLiteral("100%") << QStringList{"4", "6"};
    QTest::newRow("percent in equal is a character")
        << name << 0 << QStringLiteral("100%果汁店") << QStringList{"4"};
    // Uid 5 is not among the hits, so the not-contains condition does not select it.
    QTest::newRow("does not contain leaves out nulls")
        << name << 6 << QStringLiteral("小学校") << QStringList{"3", "4", "6"};
    QTest::newRow("integer >=") << QStringLiteral("階数") << 2 << QStringLiteral("2")
                                << QStringList{"1", "3", "6"};
    QTest::newRow("real <") << QStringLiteral("面積") << 3 << QStringLiteral("100")
                            << QStringList{"4", "6"};
    QTest::newRow("system field GIS_UID <=")
        << QStringLiteral("GIS_UID") << 4 << QStringLiteral("2") << QStringList{"1", "2"};
}

void TestSearchRun::conditionMeaning() {
    QFETCH(QString, field);
    QFETCH(int, op);
    QFETCH(QString, keyword);
    QFETCH(QStringList, uids);
    TGIS_DataSet dataSet;
    dataSet.Open(buildings(), buildings()->Extent());
    // Runs the same string as in buildCondition, so an empty result here means the data row picked
    // a refused combination.
    const QString condition = BuildSearchCondition(dataSet, field, op, keyword);
    QVERIFY(!condition.isEmpty());
    QCOMPARE(uidsFound(condition), uids);
}

// The grid is resized to hits plus two rows (header and trailing empty row): 6 hits give 8 rows, 2
// hits give 4. The column width set beforehand must survive the rewrite.
void TestSearchRun::resultGridRows() {
    auto grid = makeGrid();
    grid->setColumnWidth(2, 77);
    // Every shape first (an empty query), then fewer hits: no stale rows stay.
    QCOMPARE(RunAttributeSearch(grid.get(), buildings(), QStringLiteral("名称"), QString()), 6);
    QCOMPARE(grid->rowCount(), 8);
    QCOMPARE(RunAttributeSearch(grid.get(), buildings(), QStringLiteral("名称"),
                                QStringLiteral("名称 Like '%小学校%'")),
             2);
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(column(*grid, 0), (QStringList{"レイヤー", "建物", "建物", ""}));
    QCOMPARE(column(*grid, 1), (QStringList{"要素ID", "1", "2", ""}));
    QCOMPARE(column(*grid, 2), (QStringList{"情報", "みどり小学校", "北小学校体育館", ""}));
    QCOMPARE(grid->columnWidth(2), 77);

    // No hit: the grid keeps the previous result.
    const QStringList before = cells(*grid);
    QCOMPARE(RunAttributeSearch(grid.get(), buildings(), QStringLiteral("名称"),
                                QStringLiteral("名称='無い'")),
             0);
    QCOMPARE(cells(*grid), before);

    // One hit: header, the hit, one empty row.
    QCOMPARE(RunAttributeSearch(grid.get(), buildings(), QStringLiteral("名称"),
                                QStringLiteral("GIS_UID=6")),
             1);
    // One hit gives three rows; cells lists them column by column: layer, uid and value, each with
    // its empty last row.
    QCOMPARE(cells(*grid), (QStringList{"レイヤー", "建物", "", "要素ID", "6", "", "情報",
                                        "1000円ショップ", ""}));
}

// The third column shows the value of the field passed to the search for each hit; with an empty
// query all six shapes are hits.
void TestSearchRun::resultValues() {
    auto grid = makeGrid();
    const auto values = [&](const QString& field) {
        RunAttributeSearch(grid.get(), buildings(), field, QString());
        // Skips the header row and takes the six hit rows.
        return column(*grid, 2).mid(1, 6);
    };
    // Uid 5 has no 面積 value, so its cell is empty.
    QCOMPARE(values(QStringLiteral("面積")),
             (QStringList{"812.5", "240.25", "100", "50", "", "75.5"}));
    QCOMPARE(values(QStringLiteral("gis_uid")), (QStringList{"1", "2", "3", "4", "5", "6"}));
    // A field the layer does not have, or none chosen: the third column stays empty.
    QCOMPARE(values(QStringLiteral("無い項目")), QStringList(6, QString()));
    QCOMPARE(values(QString()), QStringList(6, QString()));
    // The filtered-out OBJECTID is still a field of the layer.
    QCOMPARE(values(QStringLiteral("OBJECTID")).first(), QStringLiteral("10"));
}

void TestSearchRun::badQueryKeepsGrid() {
    auto grid = makeGrid();
    RunAttributeSearch(grid.get(), buildings(), QStringLiteral("名称"), QString());
    const QStringList before = cells(*grid);
    // An unclosed quote, an unknown field and an incomplete Like each throw EGIS_Exception, and
    // each must leave the grid as the full run left it.
    for (const QString& query : {QStringLiteral("名称 = 'unclosed"), QStringLiteral("無い項目=1"),
                                 QStringLiteral("名称 Like")}) {
        QVERIFY_THROWS_EXCEPTION(EGIS_Exception, RunAttributeSearch(grid.get(), buildings(),
                                                                    QStringLiteral("名称"), query));
        QCOMPARE(cells(*grid), before);
    }
    // A null grid is refused with platform::Error rather than EGIS_Exception.
    QVERIFY_THROWS_EXCEPTION(platform::Error,
                             RunAttributeSearch(nullptr, buildings(), QString(), QString()));
}

void TestSearchRun::layerClosedDuringRun() {
    TGIS_ViewerWnd viewer;
    viewer.resize(400, 300);
    // The layer is fetched from a viewer project so that closing the project can take it away
    // during the run.
    viewer.Open(searchfixture::writeProject(m_dir.path() + QStringLiteral("/p"),
                                            QStringLiteral("p.ttkproject")));
    auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer.Get(QStringLiteral("建物")));
    QVERIFY(layer);
    // frmProgress is where the search finds its progress form; the unique_ptr deletes the form
    // when the test ends.
    frmProgress = new TfrmProgress;
    const std::unique_ptr<TfrmProgress> progress(frmProgress.data());
    auto grid = makeGrid();
    const QStringList before = cells(*grid);

    // The progress form lets other handlers run: one of them closes the project.
    QTimer::singleShot(0, &viewer, [&viewer] { viewer.Close(); });
    try {
        RunAttributeSearch(grid.get(), layer, QStringLiteral("名称"), QString());
        QFAIL("a run whose layer went away must stop");
    } catch (const platform::Error& e) {
        QCOMPARE(e.message(),
                 QStringLiteral("検索中に「建物」が閉じられたため、検索を中止しました"));
    }
    // The aborted run must leave the grid untouched and the progress form hidden.
    QCOMPARE(cells(*grid), before);
    QVERIFY(!frmProgress->isVisible());
}

// Creates the application and runs each private slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestSearchRun)
#include "test_search_run.moc"
