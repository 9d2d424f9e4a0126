/*
 * Tests GisQuery: how it parses conditions, how it evaluates them against in-memory records, how
 * it translates them into OGR attribute filters, and also TGIS_Utils::GisGetLinesCrossing. Field
 * names resolve to ids by their position in kFields, matching ASCII letters without regard to
 * case, and each Record stores its values at those ids. The OGR tests write the same records to a
 * shapefile, or open a shapefile from the test data, and read it back through OgrTable. They then
 * check that the features OGR selects with the translated filter are the same ones
 * GisQuery::matches selects. Each line-crossing case is run with the two segments in both orders.
 */
#include "gis/errors.h"
#include "gis/gis_utils.h"
#include "gis/query.h"

#include "testsupport.h"

#include <QtTest>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <set>

namespace {

// Ids as a layer would number them: the system fields first, then its own.
const QStringList kFields = {QStringLiteral("GIS_UID"),    QStringLiteral("GIS_LENGTH"),
                             QStringLiteral("GIS_AREA"),   QStringLiteral("GIS_SELECTED"),
                             QStringLiteral("GIS_HIDDEN"), QStringLiteral("NAME"),
                             QStringLiteral("AREA"),       QStringLiteral("CODE"),
                             QStringLiteral("COUNT"),      QStringLiteral("名称")};

// Folds only the ASCII letters A to Z, for example 'N' (78) + 32 = 'n' (110). Every other UTF-16
// code unit must match exactly, so full-width letters never equal their ASCII forms. Strings of
// different lengths are rejected before any character is compared.
bool sameAsciiNoCase(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
        if (fold(a[i].unicode()) != fold(b[i].unicode()))
            return false;
    }
    return true;
}

// Returns the index of the first name that matches, so the index is the field id. It returns -1
// when nothing matches, and the parseErrors cases expect the parser to report that as an unknown
// field.
int resolveIn(const QStringList& fields, const QString& name) {
    for (int i = 0; i < fields.size(); ++i) {
        if (sameAsciiNoCase(fields[i], name))
            return i;
    }
    return -1;
}

// Resolves against the fixed kFields layout, giving ids 0 to 4 to the system fields, 5 to NAME and
// 9 to 名称.
int resolve(const QString& name) {
    return resolveIn(kFields, name);
}

// Values are indexed by field id. QVariantList::value returns a null QVariant for an index outside
// the list, so an id past the end reads as NULL.
struct Record : GisQueryRecord {
    QVariantList values;
    QVariant value(int fieldId) const override { return values.value(fieldId); }
};

// The evaluation fixture; a QVariant() is NULL.
std::vector<Record> records() {
    // A QVariant with no value stands for a NULL field in every column of row 3.
    const QVariant null;
    // One fixture row, with its fields written in a convenient order; the loop below rearranges
    // them into the kFields order.
    struct Row {
        QVariant name, area, code, count, meishou;
        int uid;
        bool selected, hidden;
    };
    // The position of each row is the record index that the expected hit lists use. The uid values
    // skip from 5 to 12, so "GIS_UID = 12" selects record 5.
    const Row rows[] = {
        {"abc", 100.0, "10", 5, "東京都港区", 1, false, false},
        {"Abc", 250.5, "9", 0, "大阪府", 2, true, false},
        {"xabcx", 0.0, " 12 ", -3, "東京都", 3, false, true},
        {null, null, null, null, null, 4, false, false},
        {"O'Brien", 1e6, "abc", 100, "京都府", 5, false, false},
        {"a_c", -5.5, "1e1", 10, QStringLiteral("\U00020BB7野家"), 12, true, false},
        {"ABC%", 99.999, "", 7, "ＡＢＣ", 13, false, false},
    };
    std::vector<Record> out;
    int index = 0;
    for (const Row& r : rows) {
        Record rec;
        // The order here must follow kFields. GIS_LENGTH is index × 10 and GIS_AREA is index ×
        // 1.5, so record 2 has length 20 and area 3.0. That is why "[GIS_AREA] = 3" hits only
        // record 2 and "GIS_LENGTH > 25" hits records 3 to 6 (lengths 30 to 60).
        rec.values = {r.uid,  index * 10.0, index * 1.5, r.selected, r.hidden,
                      r.name, r.area,       r.code,      r.count,    r.meishou};
        out.push_back(rec);
        ++index;
    }
    return out;
}

// Joins the indices of the matching records with commas, in ascending order. The result is an
// empty string when nothing matches, which is the form the expected hit lists use.
QString matching(const GisQuery& query, const std::vector<Record>& recs) {
    QStringList hits;
    for (size_t i = 0; i < recs.size(); ++i) {
        if (query.matches(recs[i]))
            hits << QString::number(i);
    }
    return hits.join(QLatin1Char(','));
}

// ---- OGR side ----------------------------------------------------------------

struct DatasetCloser {
    // Lets unique_ptr release the dataset through GDALClose rather than delete.
    void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// A layer read through OGR: its fields after the five system fields, the
// records as matches() sees them, and the OGR expressions of the fields.
struct OgrTable {
    // Owns the open dataset; layer points into it and stays valid only while it is open.
    DatasetPtr dataset;
    OGRLayer* layer = nullptr;
    // The five system names followed by the layer's own field names, so that ids line up with the
    // kFields layout.
    QStringList fields;
    // The OGR type of each layer field, indexed by field id minus 5.
    std::vector<OGRFieldType> types;
    // The FID of each feature paired with its record, so that ogr() and ours() can be compared by
    // FID.
    std::vector<std::pair<GIntBig, Record>> rows;

    // Opens the file read-only and loads every feature into rows. If the file cannot be opened,
    // qFatal ends the test run.
    explicit OgrTable(const QString& path) {
        GDALAllRegister();
        dataset.reset(
            GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        if (!dataset)
            qFatal("cannot open %s", qPrintable(path));
        layer = dataset->GetLayer(0);
        // Only GIS_UID to GIS_HIDDEN are taken; the layer's field names follow them.
        fields = kFields.mid(0, 5);
        OGRFeatureDefn* defn = layer->GetLayerDefn();
        for (int i = 0; i < defn->GetFieldCount(); ++i) {
            fields << QString::fromUtf8(defn->GetFieldDefn(i)->GetNameRef());
            types.push_back(defn->GetFieldDefn(i)->GetType());
        }
        layer->ResetReading();
        while (OGRFeature* raw = layer->GetNextFeature()) {
            // Takes ownership of the feature returned by GetNextFeature so that it is freed at the
            // end of each pass.
            std::unique_ptr<OGRFeature> f(raw);
            Record rec;
            // GIS_UID is FID + 1, the same expression expr(0) gives OGR, so FID 0 reads as uid 1.
            // Length and area are NULL, and selected and hidden are false.
            rec.values = {qlonglong(f->GetFID() + 1), QVariant(), QVariant(), false, false};
            for (int i = 0; i < defn->GetFieldCount(); ++i) {
                // Fields that are unset or null become NULL values, so IS NULL means the same
                // thing on both sides.
                if (!f->IsFieldSetAndNotNull(i)) {
                    rec.values << QVariant();
                    continue;
                }
                // Integer fields are stored as qlonglong and reals as double. Every other type is
                // stored as its OGR text form.
                switch (types[size_t(i)]) {
                case OFTInteger:
                case OFTInteger64:
                    rec.values << qlonglong(f->GetFieldAsInteger64(i));
                    break;
                case OFTReal:
                    rec.values << f->GetFieldAsDouble(i);
                    break;
                default:
                    rec.values << QString::fromUtf8(f->GetFieldAsString(i));
                    break;
                }
            }
            rows.emplace_back(f->GetFID(), rec);
        }
    }

    // Applies the same ASCII-case-insensitive rule to this layer's own field names.
    int resolve(const QString& name) const { return resolveIn(fields, name); }

    // Id 0 maps to (FID+1). Ids 1 to 4 have no OGR expression, so they return nullopt and the
    // translation must give up. Layer fields are double-quoted with any embedded quote doubled, so
    // the name a"b becomes "a""b".
    std::optional<QByteArray> expr(int id) const {
        if (id == 0)
            return QByteArray("(FID+1)");
        if (id < 5)
            return std::nullopt;
        QByteArray name = fields[id].toUtf8();
        name.replace('"', "\"\"");
        return '"' + name + '"';
    }

    // Reports Number for integers and GIS_UID, Float for reals and String for OFTString. Any other
    // OGR type, and ids 1 to 4, give nullopt.
    std::optional<TGIS_FieldType> type(int id) const {
        if (id == 0)
            return TGIS_FieldType::Number;
        if (id < 5)
            return std::nullopt;
        switch (types[size_t(id - 5)]) {
        case OFTInteger:
        case OFTInteger64:
            return TGIS_FieldType::Number;
        case OFTReal:
            return TGIS_FieldType::Float;
        case OFTString:
            return TGIS_FieldType::String;
        default:
            return std::nullopt;
        }
    }

    // The FIDs that GisQuery itself matches on the records read back from the file; this is the
    // reference set for ogr().
    std::set<GIntBig> ours(const GisQuery& query) const {
        std::set<GIntBig> out;
        for (const auto& [fid, rec] : rows) {
            if (query.matches(rec))
                out.insert(fid);
        }
        return out;
    }

    // The features OGR's own filter selects; nullopt when OGR rejects the filter.
    std::optional<std::set<GIntBig>> ogr(const QByteArray& filter) const {
        std::set<GIntBig> out;
        // Clears earlier CPL errors so that CPLGetLastErrorMsg in ogrEquivalence describes only
        // this filter.
        CPLErrorReset();
        const OGRErr err =
            layer->SetAttributeFilter(filter.isEmpty() ? nullptr : filter.constData());
        if (err != OGRERR_NONE)
            return std::nullopt;
        layer->ResetReading();
        while (OGRFeature* raw = layer->GetNextFeature()) {
            out.insert(raw->GetFID());
            OGRFeature::DestroyFeature(raw);
        }
        // Removes the filter again so that later reads of the layer are unfiltered. The method is
        // const, but it still changes the layer's state through the pointer.
        layer->SetAttributeFilter(nullptr);
        return out;
    }
};

// Writes the user fields of records() as point features into dir, with the encoding in the file
// name, and returns the path testsupport::writeShapefile gives back.
QString fixtureShapefile(const QString& dir, const QString& encoding) {
    using testsupport::FixtureField;
    const std::vector<FixtureField> fields = {
        {QStringLiteral("NAME"), FixtureField::Type::Text, 20},
        {QStringLiteral("AREA"), FixtureField::Type::Real, 0},
        {QStringLiteral("CODE"), FixtureField::Type::Text, 10},
        {QStringLiteral("COUNT"), FixtureField::Type::Integer, 0},
        {QStringLiteral("名称"), FixtureField::Type::Text, 30},
    };
    std::vector<testsupport::FixtureFeature> features;
    int x = 0;
    for (const Record& r : records()) {
        testsupport::FixtureFeature f;
        // Each feature is placed at (n, 0) in record order; the queries never look at geometry.
        f.wkt = QStringLiteral("POINT (%1 0)").arg(x++);
        // Drops the five system values, which leaves the order of the fields vector above.
        f.values = r.values.mid(5);
        // CP932 has no 𠮷; its common stand-in keeps the row comparable.
        if (encoding == QLatin1String("CP932") && f.values[4].toString().startsWith(QChar(0xD842)))
            f.values[4] = QStringLiteral("吉野家");
        features.push_back(f);
    }
    return testsupport::writeShapefile(dir + QStringLiteral("/fixture_") + encoding + ".shp",
                                       wkbPoint, fields, features, 6677, encoding);
}

// A std::set iterates in ascending order, so two equal sets give the same text, and a failing
// QCOMPARE shows readable FID lists.
QString setText(const std::set<GIntBig>& s) {
    QStringList out;
    for (GIntBig v : s)
        out << QString::number(v);
    return out.join(QLatin1Char(','));
}

} // namespace

// Each _data slot fills the table of rows for the test slot of the same name.
class TestGisQuery : public QObject {
    Q_OBJECT

private slots:
    void parseErrors_data();
    void parseErrors();
    void evaluation_data();
    void evaluation();
    void fieldIdsListsEachFieldOnce();
    void longChainsStayFlat();
    void ogrFilterTranslation_data();
    void ogrFilterTranslation();
    void ogrFilterNeedsFieldTypes();
    void ogrEquivalence_data();
    void ogrEquivalence();
    void linesCrossing_data();
    void linesCrossing();
};

// Each row gives a condition and fragments the error message must contain. Positions count from 1.
// In "NAME = 'a' AND 面積 > 3" the unknown name 面積 starts at character 16. In "NAME = 'abc" the
// unterminated text starts at its quote, character 8.
void TestGisQuery::parseErrors_data() {
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QStringList>("mustName");

    QTest::newRow("unknown field") << "NAMEX = 1" << QStringList{"「NAMEX」", "1 文字目"};
    QTest::newRow("unknown field later")
        << "NAME = 'a' AND 面積 > 3" << QStringList{"「面積」", "16 文字目"};
    // The resolver folds only ASCII letters, so the full-width spelling of NAME is an unknown
    // field.
    QTest::newRow("full-width name is not ASCII case")
        << "ＮＡＭＥ = 'a'" << QStringList{"「ＮＡＭＥ」"};
    QTest::newRow("unterminated text") << "NAME = 'abc" << QStringList{"8 文字目", "'"};
    QTest::newRow("undoubled quote in keyword") << "NAME = 'it's'" << QStringList{"''"};
    QTest::newRow("unterminated quoted name") << "\"NAME = 1" << QStringList{"1 文字目", "\""};
    QTest::newRow("unterminated bracket name") << "[NAME = 1" << QStringList{"1 文字目", "]"};
    QTest::newRow("operator twice") << "NAME = = 'a'" << QStringList{"8 文字目", "「=」"};
    QTest::newRow("missing close paren") << "(NAME = 'a'" << QStringList{"1 文字目", "「)」"};
    QTest::newRow("stray close paren") << "NAME = 'a')" << QStringList{"11 文字目", "「)」"};
    QTest::newRow("field alone") << "NAME" << QStringList{"「NAME」", "比較演算子"};
    QTest::newRow("no right side") << "NAME =" << QStringList{"途中で終わって"};
    QTest::newRow("dangling AND") << "COUNT > 1 AND" << QStringList{"途中で終わって"};
    QTest::newRow("missing AND") << "AREA > 1 AREA < 3" << QStringList{"10 文字目", "「AREA」"};
    QTest::newRow("like needs text") << "NAME Like 5" << QStringList{"Like", "6 文字目"};
    QTest::newRow("compare with NULL") << "NAME = NULL" << QStringList{"IS NULL", "8 文字目"};
    QTest::newRow("IS without NULL") << "NAME IS 'a'" << QStringList{"9 文字目", "NULL"};
    QTest::newRow("unknown character") << "NAME = 'a' # 1" << QStringList{"12 文字目", "「#」"};
    QTest::newRow("bare sign") << "COUNT > -" << QStringList{"途中で終わって"};
    QTest::newRow("empty parentheses") << "()" << QStringList{"2 文字目", "「)」"};
    QTest::newRow("unknown quoted field") << "[地番] = '1'" << QStringList{"「地番」"};
    // 300 levels of parentheses must be rejected, while longChainsStayFlat shows that 200 levels
    // are accepted.
    QTest::newRow("nesting too deep")
        << QString(300, u'(') + "COUNT = 1" + QString(300, u')') << QStringList{"入れ子"};
    // Nesting built from repeated NOT is held to the same limit as parentheses.
    QTest::newRow("NOT nesting too deep")
        << QString("NOT ").repeated(300) + "COUNT = 1" << QStringList{"入れ子"};
}

// Parsing must throw EGIS_Exception. Every expected fragment must appear in message(), and what()
// must return the same text in UTF-8.
void TestGisQuery::parseErrors() {
    QFETCH(QString, condition);
    QFETCH(QStringList, mustName);
    try {
        GisQuery::parse(condition, resolve);
        QFAIL("no error raised");
    } catch (const EGIS_Exception& e) {
        const QString message = e.message();
        for (const QString& part : mustName)
            QVERIFY2(message.contains(part), qPrintable(message + " lacks " + part));
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

// Expected hits are record indices from records(). A comparison with NULL never matches, and NOT
// around such a comparison does match NULL, as the two NAME rows after the bracket case show.
void TestGisQuery::evaluation_data() {
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("hits"); // record indices

    // empty, text equality and case of names
    QTest::newRow("empty") << ""
                           << "0,1,2,3,4,5,6";
    QTest::newRow("blank") << "  \t "
                           << "0,1,2,3,4,5,6";
    QTest::newRow("text = exact") << "NAME = 'abc'"
                                  << "0";
    QTest::newRow("field name case") << "name = 'abc'"
                                     << "0";
    QTest::newRow("bracket name") << "[NAME] = 'Abc'"
                                  << "1";
    QTest::newRow("quoted name, <> skips NULL") << "\"Name\" <> 'abc'"
                                                << "1,2,4,5,6";
    QTest::newRow("NOT inverts, NULL included") << "NOT (NAME = 'abc')"
                                                << "1,2,3,4,5,6";
    // Text is ordered by code unit. "Abc", "O'Brien" and "ABC%" sort before 'a' because their
    // first letters are capitals, which come earlier, so the hits are 1, 4 and 6.
    QTest::newRow("text order by code") << "NAME < 'a'"
                                        << "1,4,6";
    QTest::newRow("text >=") << "NAME >= 'x'"
                             << "2";
    QTest::newRow("doubled quote") << "NAME = 'O''Brien'"
                                   << "4";
    QTest::newRow("Japanese name") << "名称 = '東京都'"
                                   << "2";
    // numbers
    QTest::newRow("real >") << "AREA > 100"
                            << "1,4";
    QTest::newRow("real >=") << "AREA >= 100"
                             << "0,1,4";
    QTest::newRow("real < 0") << "AREA < 0"
                              << "5";
    QTest::newRow("negative literal") << "AREA <= -5.5"
                                      << "5";
    QTest::newRow("sign apart") << "COUNT < - 2"
                                << "2";
    QTest::newRow("plus sign") << "COUNT = +5"
                               << "0";
    QTest::newRow("exponent") << "AREA = 1e6"
                              << "4";
    QTest::newRow("integer vs real") << "AREA = 1000000"
                                     << "4";
    QTest::newRow("leading dot") << "AREA > .5 AND AREA < 100"
                                 << "6";
    QTest::newRow("real <>, NULL skipped") << "AREA <> 100"
                                           << "1,2,4,5,6";
    QTest::newRow("literal on the left") << "-5.5 = AREA"
                                         << "5";
    QTest::newRow("literal left, order") << "100 < AREA"
                                         << "1,4";
    // Text that reads as a number is compared with a number field as a number. Text that does not,
    // such as 'abc', matches neither = nor <>.
    QTest::newRow("number field vs numeric text") << "AREA = '100'"
                                                  << "0";
    QTest::newRow("number field vs other text") << "AREA = 'abc'"
                                                << "";
    QTest::newRow("number field <> other text") << "AREA <> 'abc'"
                                                << "";
    // A text field compared with a number is read as a number. "10" and "1e1" equal 10, and " 12 "
    // is read despite its blanks, as the > 9 row shows. "abc" and "" are not numbers, so they drop
    // out of every such comparison, <> included.
    QTest::newRow("text field vs number") << "CODE = 10"
                                          << "0,5";
    QTest::newRow("text field > number") << "CODE > 9"
                                         << "0,2,5";
    QTest::newRow("text field < number") << "CODE < 10"
                                         << "1";
    QTest::newRow("text field <> number") << "CODE <> 10"
                                          << "1,2";
    QTest::newRow("text field vs text") << "CODE = '10'"
                                        << "0";
    QTest::newRow("blanks kept in text") << "CODE = ' 12 '"
                                         << "2";
    QTest::newRow("empty text") << "CODE = ''"
                                << "6";
    // Record 5 fails because -5.5 is not greater than 10, and record 3 fails because it is NULL.
    QTest::newRow("field vs field") << "AREA > COUNT"
                                    << "0,1,2,4,6";
    QTest::newRow("field with itself") << "COUNT = COUNT"
                                       << "0,1,2,4,5,6";
    QTest::newRow("constant true") << "1 = 1"
                                   << "0,1,2,3,4,5,6";
    // Comparing text with = is case-sensitive, while Like ignores ASCII case, as the "like exact,
    // case" row shows.
    QTest::newRow("constant text case") << "'a' = 'A'"
                                        << "";
    QTest::newRow("!=") << "COUNT != 0"
                        << "0,2,4,5,6";
    // logic
    QTest::newRow("AND") << "COUNT >= 7 AND COUNT < 100"
                         << "5,6";
    QTest::newRow("OR") << "COUNT > 0 OR NAME = 'xabcx'"
                        << "0,2,4,5,6";
    // AND binds tighter than OR. "Abc" has COUNT 0, so only the first alternative, record 0,
    // matches.
    QTest::newRow("AND before OR") << "NAME = 'abc' OR NAME = 'Abc' AND COUNT = 5"
                                   << "0";
    QTest::newRow("parentheses") << "(NAME = 'abc' OR NAME = 'Abc') AND COUNT = 0"
                                 << "1";
    QTest::newRow("NOT NOT") << "NOT NOT NAME = 'abc'"
                             << "0";
    QTest::newRow("small keywords") << "COUNT > -4 and count < 1"
                                    << "1,2";
    QTest::newRow("NOT Like") << "COUNT > 0 AND NOT NAME Like 'a%'"
                              << "4";
    // Full-width blanks separate tokens like ASCII blanks.
    QTest::newRow("full-width blank") << "COUNT　=　5"
                                      << "0";
    // NULL
    QTest::newRow("IS NULL") << "NAME IS NULL"
                             << "3";
    QTest::newRow("IS NOT NULL") << "NAME is not null"
                                 << "0,1,2,4,5,6";
    QTest::newRow("NOT IS NULL") << "NOT NAME IS NULL"
                                 << "0,1,2,4,5,6";
    QTest::newRow("IS NULL OR") << "AREA IS NULL OR COUNT = 5"
                                << "0,3";
    // Like forms the search builds, and typed ones
    QTest::newRow("contains") << "NAME Like '%abc%'"
                              << "0,1,2,6";
    QTest::newRow("does not contain") << "NAME not Like '%abc%'"
                                      << "4,5";
    QTest::newRow("starts with") << "NAME Like 'abc%'"
                                 << "0,1,6";
    QTest::newRow("ends with") << "NAME Like '%abc'"
                               << "0,1";
    QTest::newRow("like exact, case") << "NAME LIKE 'ABC'"
                                      << "0,1";
    QTest::newRow("underscore") << "NAME Like 'a_c'"
                                << "0,1,5";
    // '_' stands for exactly one character, and no name has length one. The empty pattern likewise
    // matches only empty text.
    QTest::newRow("one character") << "NAME Like '_'"
                                   << "";
    QTest::newRow("three characters") << "NAME Like '___'"
                                      << "0,1,5";
    QTest::newRow("percent alone") << "NAME Like '%'"
                                   << "0,1,2,4,5,6";
    QTest::newRow("empty pattern") << "NAME Like ''"
                                   << "";
    QTest::newRow("percent runs") << "NAME Like '%%%'"
                                  << "0,1,2,4,5,6";
    QTest::newRow("inner percent") << "NAME Like 'x%x'"
                                   << "2";
    QTest::newRow("two pieces") << "NAME Like '%b%c%'"
                                << "0,1,2,6";
    // 'a%c' must try more than one split of the text. It matches "abc", "Abc" and "a_c", but not
    // "ABC%", which ends in '%'.
    QTest::newRow("backtracking") << "NAME Like 'a%c'"
                                  << "0,1,5";
    QTest::newRow("quote in pattern") << "NAME Like '%''%'"
                                      << "4";
    QTest::newRow("Japanese prefix") << "名称 Like '東京都%'"
                                     << "0,2";
    QTest::newRow("Japanese contains") << "名称 Like '%京都%'"
                                       << "0,2,4";
    QTest::newRow("Japanese suffix") << "名称 Like '%都'"
                                     << "2";
    QTest::newRow("Japanese not contains") << "名称 not Like '%京都%'"
                                           << "1,5,6";
    // The surrogate pair at the start of record 5's 名称 counts as one character for '_'.
    QTest::newRow("surrogate pair is one character") << "名称 Like '_野家'"
                                                     << "5";
    QTest::newRow("surrogate pair not two") << "名称 Like '__野家'"
                                            << "";
    QTest::newRow("full-width case kept") << "名称 Like 'ａｂｃ'"
                                          << "";
    QTest::newRow("full-width exact") << "名称 Like 'ＡＢＣ'"
                                      << "6";
    // Like on a number field matches against the number's text form: COUNT 100 and 10 start with
    // "1", and AREA 99.999 starts with "99.9".
    QTest::newRow("like on integer") << "COUNT Like '1%'"
                                     << "4,5";
    QTest::newRow("like on real") << "AREA Like '99.9%'"
                                  << "6";
    QTest::newRow("like on real exact") << "AREA Like '250.5'"
                                        << "1";
    QTest::newRow("like on negative") << "COUNT Like '-%'"
                                      << "2";
    // system fields
    QTest::newRow("GIS_UID") << "GIS_UID=12"
                             << "5";
    QTest::newRow("gis_uid small letters") << "gis_uid >= 12"
                                           << "5,6";
    QTest::newRow("GIS_UID vs text") << "GIS_UID = '12'"
                                     << "5";
    QTest::newRow("GIS_SELECTED") << "GIS_SELECTED = 1"
                                  << "1,5";
    QTest::newRow("GIS_HIDDEN") << "\"GIS_HIDDEN\" <> 0"
                                << "2";
    QTest::newRow("GIS_LENGTH") << "GIS_LENGTH > 25"
                                << "3,4,5,6";
    QTest::newRow("GIS_AREA") << "[GIS_AREA] = 3"
                              << "2";
}

// Parses against the kFields resolver and compares the matching record indices with the expected
// list.
void TestGisQuery::evaluation() {
    QFETCH(QString, condition);
    QFETCH(QString, hits);
    const auto query = GisQuery::parse(condition, resolve);
    QCOMPARE(matching(*query, records()), hits);
}

// Ids come out in order of first appearance, and NAME and name count once, giving 5, 6, 0, 9. An
// empty condition has no ids, and a blank one is empty.
void TestGisQuery::fieldIdsListsEachFieldOnce() {
    const auto query = GisQuery::parse(
        "NAME = 'a' OR (AREA > 1 AND name IS NULL) OR GIS_UID = 3 OR 名称 Like '%'", resolve);
    QCOMPARE(query->fieldIds(), (QList<int>{5, 6, 0, 9}));
    QVERIFY(GisQuery::parse("", resolve)->fieldIds().isEmpty());
    QVERIFY(GisQuery::parse(" ", resolve)->isEmpty());
}

// Builds 100,001 OR terms. Ids 20 to 100019 match no record, so only the final GIS_UID = 12 hits,
// selecting record 5. The translation must also succeed, and 200 levels of parentheses must still
// parse and evaluate.
void TestGisQuery::longChainsStayFlat() {
    // Conditions built by programs can be long; they must not nest the evaluator.
    QStringList terms;
    for (int i = 0; i < 100000; ++i)
        terms << QStringLiteral("GIS_UID = %1").arg(i + 20);
    terms << QStringLiteral("GIS_UID = 12");
    const auto query = GisQuery::parse(terms.join(" OR "), resolve);
    QCOMPARE(matching(*query, records()), QStringLiteral("5"));
    auto expr = [](int) -> std::optional<QByteArray> { return QByteArray("(FID+1)"); };
    auto type = [](int) -> std::optional<TGIS_FieldType> { return TGIS_FieldType::Number; };
    QVERIFY(query->toOgrFilter(expr, type).has_value());
    const auto nested =
        GisQuery::parse(QString(200, u'(') + "COUNT = 5" + QString(200, u')'), resolve);
    QCOMPARE(matching(*nested, records()), QStringLiteral("0"));
}

// "-" means toOgrFilter returns nullopt. Text equality becomes a case-sensitive LIKE with '_' and
// '%' escaped by '!'. <> and not Like add IS NOT NULL so that NULL stays excluded, as in
// matches(). Like becomes ILIKE with the pattern lowercased. A literal on the left is mirrored,
// '.5' is written as 0.5, and numeric text on a number field becomes a number.
void TestGisQuery::ogrFilterTranslation_data() {
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("filter"); // "-" for none

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("number") << "AREA > 100"
                            << R"(("AREA" > 100))";
    QTest::newRow("real literal") << "AREA <= .5"
                                  << R"(("AREA" <= 0.5))";
    QTest::newRow("numeric text to number") << "COUNT = '7'"
                                            << R"(("COUNT" = 7))";
    QTest::newRow("mirrored") << "100 < AREA"
                              << R"(("AREA" > 100))";
    QTest::newRow("uid") << "GIS_UID = 12"
                         << "((FID+1) = 12)";
    QTest::newRow("text equality exact") << "NAME = 'abc'"
                                         << R"(("NAME" LIKE 'abc'))";
    QTest::newRow("text with wildcards") << "NAME = 'a_%'"
                                         << R"(("NAME" LIKE 'a!_!%' ESCAPE '!'))";
    QTest::newRow("text inequality") << "NAME <> 'abc'"
                                     << R"(("NAME" IS NOT NULL AND NOT ("NAME" LIKE 'abc')))";
    QTest::newRow("like") << "NAME Like '%AbC%'"
                          << R"(("NAME" ILIKE '%abc%'))";
    QTest::newRow("not like") << "NAME not Like 'x%'"
                              << R"(("NAME" IS NOT NULL AND "NAME" NOT ILIKE 'x%'))";
    QTest::newRow("quote") << "NAME = 'O''B'"
                           << R"(("NAME" LIKE 'O''B'))";
    QTest::newRow("logic")
        << "NOT (COUNT = 1 OR NAME IS NULL) AND AREA IS NOT NULL"
        << R"(((NOT (("COUNT" = 1) OR ("NAME" IS NULL))) AND ("AREA" IS NOT NULL)))";
    QTest::newRow("underscore pattern") << "NAME Like 'a_c'"
                                        << "-";
    QTest::newRow("text ordering") << "NAME > 'a'"
                                   << "-";
    QTest::newRow("text field vs number") << "CODE = 10"
                                          << "-";
    QTest::newRow("number field vs word") << "AREA = 'abc'"
                                          << "-";
    QTest::newRow("like on number") << "COUNT Like '1%'"
                                    << "-";
    QTest::newRow("backslash") << "NAME = 'a\\b'"
                               << "-";
    QTest::newRow("NUL") << QString("NAME = 'a") + QChar(0) + "b'" << QStringLiteral("-");
    QTest::newRow("no field") << "1 = 1"
                              << "-";
    QTest::newRow("field OGR cannot see") << "GIS_AREA > 1"
                                          << "-";
    // If any part of the condition cannot be translated, the whole filter is nullopt rather than a
    // partial one.
    QTest::newRow("one part untranslatable") << "AREA > 1 AND GIS_LENGTH > 1"
                                             << "-";
}

// The callbacks copy the kFields layout. Ids 1 to 4 have no expression and no type, GIS_UID and
// COUNT are Number, AREA is Float, and the three text fields are String.
void TestGisQuery::ogrFilterTranslation() {
    QFETCH(QString, condition);
    QFETCH(QString, filter);
    const QStringList ogrNames = {"", "", "", "", "", "NAME", "AREA", "CODE", "COUNT", "名称"};
    auto expr = [&](int id) -> std::optional<QByteArray> {
        if (id == 0)
            return QByteArray("(FID+1)");
        if (id < 5)
            return std::nullopt;
        return '"' + ogrNames[id].toUtf8() + '"';
    };
    auto type = [](int id) -> std::optional<TGIS_FieldType> {
        switch (id) {
        case 0:
        case 8:
            return TGIS_FieldType::Number;
        case 6:
            return TGIS_FieldType::Float;
        case 5:
        case 7:
        case 9:
            return TGIS_FieldType::String;
        default:
            return std::nullopt;
        }
    };
    const auto result = GisQuery::parse(condition, resolve)->toOgrFilter(expr, type);
    QCOMPARE(result ? QString::fromUtf8(*result) : QStringLiteral("-"), filter);
}

// Only the expression callback is given. Comparisons on AREA and NAME need a field type and give
// nullopt, while IS NULL is translated without one.
void TestGisQuery::ogrFilterNeedsFieldTypes() {
    auto expr = [](int) -> std::optional<QByteArray> { return QByteArray("\"F\""); };
    QCOMPARE(GisQuery::parse("AREA > 1", resolve)->toOgrFilter(expr), std::nullopt);
    QCOMPARE(GisQuery::parse("NAME = 'a'", resolve)->toOgrFilter(expr), std::nullopt);
    QCOMPARE(GisQuery::parse("NOT NAME IS NULL", resolve)->toOgrFilter(expr),
             std::optional<QByteArray>("(NOT (\"F\" IS NULL))"));
}

// translated states whether toOgrFilter is expected to succeed. The fixture conditions run once
// for each encoding, and the poly conditions run against the shapefile from the test data.
void TestGisQuery::ogrEquivalence_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("translated");

    const QList<std::pair<QString, bool>> fixture = {
        {"", true},
        {"NAME = 'abc'", true},
        {"NAME = 'ABC%'", true},
        {"NAME = 'a_c'", true},
        {"NAME <> 'abc'", true},
        {"NOT (NAME = 'abc')", true},
        {"NAME = 'O''Brien'", true},
        {"NAME Like '%abc%'", true},
        {"NAME not Like '%abc%'", true},
        {"NAME Like 'abc%'", true},
        {"NAME Like '%abc'", true},
        {"NAME Like 'ABC'", true},
        {"NAME Like '%'", true},
        {"NAME Like '%''%'", true},
        {"NAME Like 'a_c'", false},
        {"NAME IS NULL", true},
        {"名称 = '東京都'", true},
        {"名称 Like '東京都%'", true},
        {"名称 Like '%京都%'", true},
        {"名称 not Like '%京都%'", true},
        {"名称 Like 'ａｂｃ'", true},
        {"名称 Like '_野家'", false},
        {"AREA > 100", true},
        {"AREA >= 100 AND AREA < 1e6", true},
        {"10 < AREA", true},
        {"AREA = '100'", true},
        {"AREA = 'abc'", false},
        {"AREA > COUNT", true},
        {"COUNT = 0 OR COUNT IS NULL", true},
        {"COUNT < -2", true},
        {"NOT (COUNT > 5)", true},
        {"COUNT = 7.0", true},
        {"COUNT > 6.5", true},
        {"CODE = 10", false},
        {"CODE > '9'", false},
        {"CODE = ''", true},
        {"GIS_UID = 3", true},
        {"GIS_UID >= 5 AND NAME IS NOT NULL", true},
        {"GIS_AREA > 1", false},
        {"COUNT Like '1%'", false},
        {"NAME = 'a\\b'", false},
    };
    for (const QString& encoding : {QStringLiteral("UTF-8"), QStringLiteral("CP932")}) {
        for (const auto& [condition, translated] : fixture)
            QTest::addRow("%s: %s", qPrintable(encoding), qPrintable(condition))
                << encoding << condition << translated;
    }
    const QList<std::pair<QString, bool>> poly = {
        {"AREA > 200000", true},
        {"EAS_ID = 170", true},
        {"EAS_ID >= 170 AND EAS_ID < 175", true},
        {"PRFEDEA = '35043411'", true},
        {"prfedea Like '350434%'", true},
        {"PRFEDEA Like '%11'", true},
        {"PRFEDEA not Like '%1%'", true},
        {"PRFEDEA = 35043411", false},
        {"GIS_UID = 1", true},
        {"NOT (EAS_ID = 168) AND AREA < 300000", true},
        {"PRFEDEA Like '3504341_'", false},
    };
    for (const auto& [condition, translated] : poly)
        QTest::addRow("poly: %s", qPrintable(condition)) << "poly" << condition << translated;
}

// The temporary directory, and the fixture written into it, is removed when the test returns. The
// resolver and both callbacks come from the table, so ids follow the layer's real field order.
// When translation is expected, OGR's selection must equal the set GisQuery matches on the same
// records.
void TestGisQuery::ogrEquivalence() {
    QFETCH(QString, file);
    QFETCH(QString, condition);
    QFETCH(bool, translated);

    QTemporaryDir dir;
    const QString path = file == QLatin1String("poly")
                             ? testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp"))
                             : fixtureShapefile(dir.path(), file);
    const OgrTable table(path);
    QVERIFY(!table.rows.empty());

    const auto query =
        GisQuery::parse(condition, [&](const QString& name) { return table.resolve(name); });
    const auto filter = query->toOgrFilter([&](int id) { return table.expr(id); },
                                           [&](int id) { return table.type(id); });
    QCOMPARE(filter.has_value(), translated);
    if (!filter)
        return;
    const auto selected = table.ogr(*filter);
    QVERIFY2(selected, CPLGetLastErrorMsg());
    QCOMPARE(setText(*selected), setText(table.ours(*query)));
}

// seg holds two segments as eight coordinates. at matters only when meets is true. Overlapping or
// touching collinear segments, zero-length segments and NaN must all report no crossing.
void TestGisQuery::linesCrossing_data() {
    QTest::addColumn<QList<double>>("seg"); // x1 y1 x2 y2 x3 y3 x4 y4
    QTest::addColumn<bool>("meets");
    QTest::addColumn<QPointF>("at");

    using L = QList<double>;
    QTest::newRow("cross") << L{0, 0, 2, 2, 0, 2, 2, 0} << true << QPointF(1, 1);
    QTest::newRow("end to end") << L{0, 0, 1, 1, 1, 1, 2, 0} << true << QPointF(1, 1);
    QTest::newRow("start to start") << L{5, 5, 6, 7, 5, 5, 4, 9} << true << QPointF(5, 5);
    QTest::newRow("T-junction") << L{0, 0, 2, 0, 1, 0, 1, 5} << true << QPointF(1, 0);
    QTest::newRow("T-junction, stem first") << L{1, 5, 1, 0, 0, 0, 2, 0} << true << QPointF(1, 0);
    QTest::newRow("T-junction on a slant")
        << L{0.1, 0.1, 0.7, 0.7, 0.3, 0.3, 0.3, 5} << true << QPointF(0.3, 0.3);
    QTest::newRow("T-junction, map coordinates")
        << L{-35000.25, 12000.5, -34000.75, 12000.5, -34500.125, 12000.5, -34500.125, 13000} << true
        << QPointF(-34500.125, 12000.5);
    QTest::newRow("map coordinates cross")
        << L{500000, 4000000, 500100, 4000100, 500000, 4000100, 500100, 4000000} << true
        << QPointF(500050, 4000050);
    QTest::newRow("short of the other") << L{0, 0, 1, 0, 2, -1, 2, 1} << false << QPointF();
    QTest::newRow("just short") << L{0, 0, 1, 0, 0.5, 1e-9, 0.5, 1} << false << QPointF();
    QTest::newRow("parallel") << L{0, 0, 1, 0, 0, 1, 1, 1} << false << QPointF();
    QTest::newRow("collinear overlapping") << L{0, 0, 2, 0, 1, 0, 3, 0} << false << QPointF();
    QTest::newRow("collinear touching") << L{0, 0, 1, 0, 1, 0, 2, 0} << false << QPointF();
    QTest::newRow("identical") << L{0, 0, 1, 1, 0, 0, 1, 1} << false << QPointF();
    QTest::newRow("near-parallel crossing")
        << L{0, 0, 1000, 1, 0, 1, 1000, 0} << true << QPointF(500, 0.5);
    QTest::newRow("near-parallel apart")
        << L{0, 0, 1000, 0, 0, 1e-3, 1000, 2e-3} << false << QPointF();
    QTest::newRow("zero length on the other") << L{1, 1, 1, 1, 0, 0, 2, 2} << false << QPointF();
    QTest::newRow("zero length crossing") << L{1, 0, 1, 0, 1, -1, 1, 1} << false << QPointF();
    QTest::newRow("both zero length") << L{1, 1, 1, 1, 1, 1, 1, 1} << false << QPointF();
    QTest::newRow("NaN") << L{qQNaN(), 0, 1, 1, 0, 1, 1, 0} << false << QPointF();
}

// The point starts at (-99, -99) so the test can check that it is left unchanged when no crossing
// is reported. Both argument orders must give the same result and the same point.
void TestGisQuery::linesCrossing() {
    QFETCH(QList<double>, seg);
    QFETCH(bool, meets);
    QFETCH(QPointF, at);
    const TGIS_Line a{{seg[0], seg[1]}, {seg[2], seg[3]}};
    const TGIS_Line b{{seg[4], seg[5]}, {seg[6], seg[7]}};
    for (bool swapped : {false, true}) {
        TGIS_Point point{-99, -99};
        const bool result = swapped ? TGIS_Utils::GisGetLinesCrossing(b, a, point)
                                    : TGIS_Utils::GisGetLinesCrossing(a, b, point);
        QCOMPARE(result, meets);
        if (meets) {
            QCOMPARE(point.X, at.x());
            QCOMPARE(point.Y, at.y());
        } else {
            QCOMPARE(point.X, -99.0);
            QCOMPARE(point.Y, -99.0);
        }
    }
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestGisQuery)
#include "test_gis_query.moc"
