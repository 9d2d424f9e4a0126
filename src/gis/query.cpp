/*
 * Turns a SQL-like filter condition into a flat array of nodes owned by a GisQuery, tests records
 * against it, and translates it to an OGR SQL attribute filter where that gives the same answers.
 * GisQuery::parse runs GisQueryParser, which tokenizes the whole text first and then parses it by
 * recursive descent (OR, then AND, then NOT and parentheses, then one predicate). Each node is
 * appended to m_nodes and refers to its children by index, and field names are turned into ids
 * through the caller's resolver and collected in m_fieldIds. matches() walks the nodes from m_root
 * with evaluate(), loading each field value into a short-lived Slot. toOgrFilter() walks the same
 * nodes with OgrWriter, and any node it cannot express makes the whole result nullopt.
 */
#include "gis/query.h"

#include "gis/errors.h"

#include <QDate>
#include <QDateTime>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

GisQueryRecord::~GisQueryRecord() = default;

// Named rather than anonymous: GisQuery::Node holds these types.
namespace gis_query_detail {

enum class CompareOp { Eq, Ne, Lt, Gt, Le, Ge };

// A number as the evaluator holds it: integers stay exact, d is always set.
struct Number {
    // True only for a plain integer literal that fits qint64, or an integer-typed field value; i
    // is meaningful only then.
    bool isInt = false;
    qint64 i = 0;
    double d = 0;
};

// Reads an ASCII decimal number ([+-]digits[.digits][e[+-]digits], or .digits),
// with blanks around it. Works on a stack buffer: called per record.
bool readNumber(QStringView text, Number& out) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only spaces and tabs are trimmed, so text such as " 12\t" still reads as 12.
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    const qsizetype n = end - begin;
    // Every byte written to buf consumes at least one input character ('+' is consumed without
    // being written), so k never exceeds n, and n is kept below 64.
    std::array<char, 64> buf;
    if (n == 0 || n >= qsizetype(buf.size()))
        return false;
    qsizetype k = 0;
    qsizetype pos = begin;
    auto peek = [&]() -> char16_t { return pos < end ? text[pos].unicode() : u'\0'; };
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    // std::from_chars rejects a leading '+', so it is dropped here while '-' is kept.
    if (peek() == u'+') {
        ++pos;
    } else if (peek() == u'-') {
        buf[k++] = '-';
        ++pos;
    }
    int intDigits = 0;
    int fracDigits = 0;
    bool isInt = true;
    while (isDigit(peek())) {
        buf[k++] = char(text[pos++].unicode());
        ++intDigits;
    }
    if (peek() == u'.') {
        isInt = false;
        buf[k++] = '.';
        ++pos;
        while (isDigit(peek())) {
            buf[k++] = char(text[pos++].unicode());
            ++fracDigits;
        }
    }
    // Rejects a sign or a dot with no digits, such as "-" or "."; "5." is accepted as a
    // non-integer 5.
    if (intDigits + fracDigits == 0)
        return false;
    // Any exponent makes the value non-integer, so "1e3" compares as the double 1000.
    if (peek() == u'e' || peek() == u'E') {
        isInt = false;
        buf[k++] = 'e';
        ++pos;
        if (peek() == u'+' || peek() == u'-')
            buf[k++] = char(text[pos++].unicode());
        int expDigits = 0;
        while (isDigit(peek())) {
            buf[k++] = char(text[pos++].unicode());
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    // Anything left over, as in "12abc", rejects the whole text rather than reading 12.
    if (pos != end)
        return false;
    const char* first = buf.data();
    const char* last = buf.data() + k;
    double d = 0;
    // Fails for magnitudes out of double range, such as "1e999".
    if (std::from_chars(first, last, d).ec != std::errc())
        return false;
    out.d = d;
    out.isInt = false;
    if (isInt) {
        qint64 i = 0;
        // Integers too long for qint64, such as 20-digit ones, fail here and are kept only as a
        // double.
        if (std::from_chars(first, last, i).ec == std::errc()) {
            out.isInt = true;
            out.i = i;
        }
    }
    return true;
}

// -1, 0, 1, or 2 when unordered (NaN).
int compareNumbers(const Number& a, const Number& b) {
    // Two integers compare exactly, so 9007199254740993 and 9007199254740992 differ although their
    // doubles are equal; every other pairing compares as double.
    if (a.isInt && b.isInt)
        return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    if (a.d < b.d)
        return -1;
    if (a.d > b.d)
        return 1;
    if (a.d == b.d)
        return 0;
    return 2;
}

bool holds(CompareOp op, int cmp) {
    // An unordered result (NaN) fails every operator, Ne included.
    if (cmp == 2)
        return false;
    switch (op) {
    case CompareOp::Eq:
        return cmp == 0;
    case CompareOp::Ne:
        return cmp != 0;
    case CompareOp::Lt:
        return cmp < 0;
    case CompareOp::Gt:
        return cmp > 0;
    case CompareOp::Le:
        return cmp <= 0;
    case CompareOp::Ge:
        return cmp >= 0;
    }
    return false;
}

// Swaps the sides of an ordering operator so that "5 < x" can be written as "x > 5"; Eq and Ne are
// symmetric and returned as they are.
CompareOp mirrored(CompareOp op) {
    switch (op) {
    case CompareOp::Lt:
        return CompareOp::Gt;
    case CompareOp::Gt:
        return CompareOp::Lt;
    case CompareOp::Le:
        return CompareOp::Ge;
    case CompareOp::Ge:
        return CompareOp::Le;
    default:
        return op;
    }
}

const char* ogrOperator(CompareOp op) {
    switch (op) {
    case CompareOp::Eq:
        return " = ";
    case CompareOp::Ne:
        return " <> ";
    case CompareOp::Lt:
        return " < ";
    case CompareOp::Gt:
        return " > ";
    case CompareOp::Le:
        return " <= ";
    case CompareOp::Ge:
        return " >= ";
    }
    return " = ";
}

inline char16_t foldAscii(char16_t c) {
    // Folds only A-Z to lower case; full-width and other non-ASCII letters keep their case.
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Length in UTF-16 units of the character starting at i (a surrogate pair is one).
inline qsizetype charLength(QStringView s, qsizetype i) {
    return (i + 1 < s.size() && s[i].isHighSurrogate() && s[i + 1].isLowSurrogate()) ? 2 : 1;
}

// folded pattern piece equals s[at..] ignoring ASCII case; piece holds no wildcards.
inline bool equalsFolded(QStringView s, qsizetype at, QStringView piece) {
    // The caller ensures at + piece.size() <= s.size(); only s is folded because piece was folded
    // when it was compiled.
    for (qsizetype k = 0; k < piece.size(); ++k) {
        if (foldAscii(s[at + k].unicode()) != piece[k].unicode())
            return false;
    }
    return true;
}

// A LIKE pattern, prepared once: ASCII letters folded, and the common shapes
// ('abc', 'abc%', '%abc', '%abc%') answered without the general matcher.
struct LikePattern {
    enum class Shape { Exact, Prefix, Suffix, Contains, General };
    Shape shape = Shape::General;
    QString folded; // the whole pattern, folded
    QString piece;  // the literal part of the simple shapes

    // Examples: '%abc%' strips to "abc" with leading and trailing % and becomes Contains; 'a%c'
    // keeps an inner % and becomes General; '%%' strips to an empty Contains piece that matches
    // every string; '' is an Exact empty piece that matches only the empty string.
    void compile(const QString& pattern) {
        folded.resize(pattern.size());
        for (qsizetype k = 0; k < pattern.size(); ++k)
            folded[k] = QChar(foldAscii(pattern[k].unicode()));
        QStringView body = folded;
        const bool hasUnderscore = body.contains(u'_');
        bool lead = false;
        bool trail = false;
        // A pattern with '_' always goes to the general matcher, so stripping its % signs would
        // gain nothing.
        if (!hasUnderscore) {
            while (body.startsWith(u'%')) {
                lead = true;
                body = body.mid(1);
            }
            while (body.endsWith(u'%')) {
                trail = true;
                body.chop(1);
            }
        }
        if (hasUnderscore || body.contains(u'%')) {
            shape = Shape::General;
            return;
        }
        piece = body.toString();
        shape = lead ? (trail ? Shape::Contains : Shape::Suffix)
                     : (trail ? Shape::Prefix : Shape::Exact);
    }

    bool matches(QStringView s) const {
        const QStringView p = piece;
        switch (shape) {
        case Shape::Exact:
            return s.size() == p.size() && equalsFolded(s, 0, p);
        case Shape::Prefix:
            return s.size() >= p.size() && equalsFolded(s, 0, p);
        case Shape::Suffix:
            return s.size() >= p.size() && equalsFolded(s, s.size() - p.size(), p);
        case Shape::Contains:
            // Tries every start position: at most (|s| - |p| + 1) * |p| unit comparisons.
            for (qsizetype at = 0; at + p.size() <= s.size(); ++at) {
                if (equalsFolded(s, at, p))
                    return true;
            }
            return false;
        case Shape::General:
            break;
        }
        return matchGeneral(s);
    }

    // Wildcard matching with one backtrack point per %: linear in the common
    // cases and never worse than |s| * |pattern|.
    bool matchGeneral(QStringView s) const {
        const QStringView p = folded;
        qsizetype i = 0;
        qsizetype j = 0;
        qsizetype starJ = -1;
        qsizetype starI = 0;
        while (i < s.size()) {
            if (j < p.size() && p[j] == u'%') {
                starJ = j++;
                starI = i;
            } else if (j < p.size() && p[j] == u'_') {
                i += charLength(s, i);
                ++j;
            } else if (j < p.size() && foldAscii(s[i].unicode()) == p[j].unicode()) {
                ++i;
                ++j;
            } else if (starJ >= 0) {
                j = starJ + 1;
                starI += charLength(s, starI);
                i = starI;
            } else {
                return false;
            }
        }
        // Any % left at the end of the pattern matches the empty rest of s.
        while (j < p.size() && p[j] == u'%')
            ++j;
        return j == p.size();
    }
};

// A value while one record is evaluated; text points into a QVariant or a
// literal that outlives it.
struct Value {
    enum class Kind { Null, Number, Text };
    Kind kind = Kind::Null;
    Number number;
    // Valid only while the Slot or the Node it was loaded from is alive.
    QStringView text;
};

} // namespace gis_query_detail

using namespace gis_query_detail;

// One condition element; the parser appends nodes in post-order, so every child index is smaller
// than its parent's.
struct GisQuery::Node {
    enum class Kind { And, Or, Not, Compare, Like, IsNull };
    // An operand: a field, or a literal (kind Null never occurs in a literal).
    struct Operand {
        int fieldId = -1; // >= 0: a field
        Value::Kind literalKind = Value::Kind::Null;
        // Filled when the text literal reads as a number, so that '12' compares numerically with a
        // numeric field.
        Number number; // numeric literal, or the number a text literal reads as
        bool textIsNumber = false;
        QString text; // text literal
        bool isField() const { return fieldId >= 0; }
    };

    Kind kind = Kind::And;
    // Indices into the same m_nodes vector rather than pointers, so growing the vector leaves them
    // valid; And and Or always hold at least two.
    std::vector<int> children; // And, Or: all terms of one chain; Not: the one negated
    CompareOp op = CompareOp::Eq;
    bool negated = false; // NOT LIKE, IS NOT NULL
    Operand a;            // Compare, Like, IsNull
    Operand b;            // Compare
    // Compiled only for Like nodes.
    LikePattern pattern;
};

namespace {

using Node = GisQuery::Node;
using Operand = GisQuery::Node::Operand;

// Holds the variant a Value's text may point into for the length of one test.
struct Slot {
    QVariant variant;
    QString scratch; // for values that are neither text nor number (dates)
};

// A literal is copied with its text viewing the node's QString. A field value is kept in slot so
// that a text view into it stays valid until the Slot is destroyed. An invalid or null variant
// yields Null.
Value load(const Operand& operand, const GisQueryRecord& record, Slot& slot) {
    Value v;
    if (!operand.isField()) {
        v.kind = operand.literalKind;
        v.number = operand.number;
        v.text = operand.text;
        return v;
    }
    slot.variant = record.value(operand.fieldId);
    const QVariant& q = slot.variant;
    if (!q.isValid() || q.isNull())
        return v;
    switch (q.metaType().id()) {
    case QMetaType::QString:
        v.kind = Value::Kind::Text;
        v.text = *static_cast<const QString*>(q.constData());
        return v;
    // Bool counts as the integer 0 or 1.
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        v.kind = Value::Kind::Number;
        v.number.isInt = true;
        v.number.i = q.toLongLong();
        v.number.d = double(v.number.i);
        return v;
    case QMetaType::ULongLong: {
        const qulonglong u = q.toULongLong();
        v.kind = Value::Kind::Number;
        // Values above qint64's maximum are kept only as a double, so they are never compared
        // through the wrapped i.
        v.number.isInt = u <= qulonglong(std::numeric_limits<qint64>::max());
        v.number.i = qint64(u);
        v.number.d = double(u);
        return v;
    }
    // Floating-point field values are never isInt, even when they are whole.
    case QMetaType::Double:
    case QMetaType::Float:
        v.kind = Value::Kind::Number;
        v.number.d = q.toDouble();
        return v;
    // Dates and date-times become ISO 8601 text, so they compare with a text literal written in
    // the same form, using string order.
    case QMetaType::QDate:
        slot.scratch = q.toDate().toString(Qt::ISODate);
        break;
    case QMetaType::QDateTime:
        slot.scratch = q.toDateTime().toString(Qt::ISODate);
        break;
    default:
        slot.scratch = q.toString();
        break;
    }
    v.kind = Value::Kind::Text;
    v.text = slot.scratch;
    return v;
}

bool compareValues(const Value& x, const Value& y, CompareOp op, const Operand& xo,
                   const Operand& yo) {
    // Every operator, Ne included, is false when either side is null.
    if (x.kind == Value::Kind::Null || y.kind == Value::Kind::Null)
        return false;
    // Text against text compares case-sensitively by UTF-16 unit order, with no attempt to read
    // numbers: '10' < '9' holds.
    if (x.kind == Value::Kind::Text && y.kind == Value::Kind::Text) {
        if (op == CompareOp::Eq)
            return x.text == y.text;
        if (op == CompareOp::Ne)
            return x.text != y.text;
        const int c = x.text.compare(y.text, Qt::CaseSensitive);
        return holds(op, c < 0 ? -1 : (c > 0 ? 1 : 0));
    }
    Number nx = x.number;
    Number ny = y.number;
    // A literal text already knows whether it reads as a number.
    if (x.kind == Value::Kind::Text && (xo.isField() ? !readNumber(x.text, nx) : !xo.textIsNumber))
        return false;
    if (y.kind == Value::Kind::Text && (yo.isField() ? !readNumber(y.text, ny) : !yo.textIsNumber))
        return false;
    return holds(op, compareNumbers(nx, ny));
}

// Gives LIKE a text for numeric values: 42 becomes "42", and a double 3.0 becomes "3" in the
// shortest form.
QString numberText(const Number& n) {
    if (n.isInt)
        return QString::number(n.i);
    return QString::number(n.d, 'g', QLocale::FloatingPointShortest);
}

// And and Or stop at the first deciding term. Recursion depth follows the parenthesis and NOT
// nesting, which the parser limits.
bool evaluate(const std::vector<Node>& nodes, int index, const GisQueryRecord& record) {
    const Node& node = nodes[size_t(index)];
    switch (node.kind) {
    case Node::Kind::And:
        for (const int child : node.children) {
            if (!evaluate(nodes, child, record))
                return false;
        }
        return true;
    case Node::Kind::Or:
        for (const int child : node.children) {
            if (evaluate(nodes, child, record))
                return true;
        }
        return false;
    case Node::Kind::Not:
        return !evaluate(nodes, node.children.front(), record);
    case Node::Kind::IsNull: {
        Slot slot;
        // Literals are never Null, so a literal IS NULL is always false.
        const bool isNull = load(node.a, record, slot).kind == Value::Kind::Null;
        return isNull != node.negated;
    }
    case Node::Kind::Compare: {
        Slot sa;
        Slot sb;
        const Value x = load(node.a, record, sa);
        const Value y = load(node.b, record, sb);
        return compareValues(x, y, node.op, node.a, node.b);
    }
    case Node::Kind::Like: {
        Slot slot;
        const Value x = load(node.a, record, slot);
        // Checked before negation is applied, so NOT LIKE is also false on null.
        if (x.kind == Value::Kind::Null)
            return false;
        bool hit = false;
        if (x.kind == Value::Kind::Text) {
            hit = node.pattern.matches(x.text);
        } else {
            const QString text = numberText(x.number);
            hit = node.pattern.matches(text);
        }
        return hit != node.negated;
    }
    }
    return false;
}

// ---- reading the condition --------------------------------------------------

enum class TokenKind { End, Name, Keyword, Number, Text, Operator, LParen, RParen, Sign };
enum class Keyword { And, Or, Not, Like, Is, Null };

struct Token {
    TokenKind kind = TokenKind::End;
    // Converted to a 1-based character number in error messages.
    qsizetype pos = 0; // 0-based index into the text
    QString spelling;  // as written, for messages
    // Holds the quoted content with doubled quotes or closers already reduced to one.
    QString name;      // field name without quotes, or text literal value
    Keyword keyword = Keyword::And;
    CompareOp op = CompareOp::Eq;
};

// Any non-ASCII character that is not a blank belongs to a name, including full-width symbols such
// as '＝', so a full-width operator with no blank before it becomes part of the field name.
bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
        u == u'_')
        return true;
    // Field names in Japanese data: any letter, digit or symbol beyond ASCII
    // that is not a blank.
    return u >= 0x80 && !c.isSpace();
}

bool isSpace(QChar c) {
    return c.isSpace();
}

// Keywords match in ASCII letters only; other scripts' look-alikes stay field names.
bool equalsAsciiNoCase(const QString& text, const char* word) {
    // Lengths must match exactly, so "ANDX" or "ＡＮＤ" stay names.
    const qsizetype n = qsizetype(qstrlen(word));
    if (text.size() != n)
        return false;
    for (qsizetype k = 0; k < n; ++k) {
        if (foldAscii(text[k].unicode()) != foldAscii(char16_t(word[k])))
            return false;
    }
    return true;
}

} // namespace

// Keeps references to the text, the resolver and the query, so it may only live while
// GisQuery::parse runs; the nodes it adds are left in the query on success.
class GisQueryParser {
public:
    GisQueryParser(const QString& text, const std::function<int(const QString&)>& resolve,
                   GisQuery& query)
        : m_text(text), m_resolve(resolve), m_query(query) {}

    // Tokenizes before parsing, so a bad character anywhere is reported even when the syntax fails
    // earlier.
    void run() {
        tokenize();
        // A blank condition leaves m_root unassigned and adds no nodes.
        if (m_tokens.size() == 1) // only End: a blank condition
            return;
        m_query.m_root = parseOr();
        // Catches a second expression that follows a complete one, as in "a = 1 b = 2".
        if (current().kind != TokenKind::End)
            unexpected(current(), QStringLiteral("AND か OR "));
    }

private:
    [[noreturn]] void fail(const QString& message) { throw EGIS_Exception(message); }

    // Counts UTF-16 units, so a character outside the BMP counts as two.
    QString position(qsizetype pos) const {
        return QStringLiteral("検索条件の %1 文字目").arg(pos + 1);
    }

    [[noreturn]] void unexpected(const Token& t, const QString& expected) {
        if (t.kind == TokenKind::End)
            fail(QStringLiteral("検索条件が途中で終わっています（%1が必要です）").arg(expected));
        fail(QStringLiteral("%1の「%2」が読めません（%3が必要です）")
                 .arg(position(t.pos), t.spelling, expected));
    }

    // Always ends with one End token, so current() never reads past the vector; no parse path
    // calls take() on End, because it throws first.
    void tokenize() {
        const qsizetype n = m_text.size();
        qsizetype i = 0;
        while (true) {
            while (i < n && isSpace(m_text[i]))
                ++i;
            Token t;
            t.pos = i;
            if (i >= n) {
                m_tokens.push_back(t);
                return;
            }
            const QChar c = m_text[i];
            const char16_t u = c.unicode();
            // Inside a text literal a doubled quote stands for one quote, so 'it''s' reads as
            // it's.
            if (u == u'\'') {
                t.kind = TokenKind::Text;
                ++i;
                while (true) {
                    if (i >= n)
                        fail(QStringLiteral(
                                 "%1から始まる文字列が「'」で閉じられていません（文字列の中の「'"
                                 "」は「''」と二つ重ねて書きます）")
                                 .arg(position(t.pos)));
                    if (m_text[i] == u'\'') {
                        if (i + 1 < n && m_text[i + 1] == u'\'') {
                            t.name += u'\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    t.name += m_text[i++];
                }
            } else if (u == u'"' || u == u'[') {
                const char16_t close = u == u'"' ? u'"' : u']';
                t.kind = TokenKind::Name;
                ++i;
                while (true) {
                    if (i >= n)
                        fail(QStringLiteral("%1から始まるフィールド名が「%2」で閉じられていません")
                                 .arg(position(t.pos), QChar(close)));
                    if (m_text[i] == close) {
                        if (i + 1 < n && m_text[i + 1] == close) {
                            t.name += QChar(close);
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    t.name += m_text[i++];
                }
            } else if ((u >= u'0' && u <= u'9') ||
                       (u == u'.' && i + 1 < n && m_text[i + 1].isDigit() &&
                        m_text[i + 1].unicode() < 0x80)) {
                t.kind = TokenKind::Number;
                qsizetype j = i;
                auto digit = [&](qsizetype k) {
                    return k < n && m_text[k].unicode() >= u'0' && m_text[k].unicode() <= u'9';
                };
                while (digit(j))
                    ++j;
                if (j < n && m_text[j] == u'.') {
                    ++j;
                    while (digit(j))
                        ++j;
                }
                // The exponent is taken only when digits follow it, so "1e" tokenizes as the
                // number 1 followed by the name e.
                if (j < n && (m_text[j] == u'e' || m_text[j] == u'E')) {
                    qsizetype k = j + 1;
                    if (k < n && (m_text[k] == u'+' || m_text[k] == u'-'))
                        ++k;
                    if (digit(k)) {
                        while (digit(k))
                            ++k;
                        j = k;
                    }
                }
                i = j;
            } else if (isNameChar(c)) {
                t.kind = TokenKind::Name;
                while (i < n && isNameChar(m_text[i]))
                    ++i;
                t.name = m_text.mid(t.pos, i - t.pos);
                // An unquoted name that equals a keyword in ASCII letters, in any case, becomes
                // that keyword.
                static const std::pair<const char*, Keyword> keywords[] = {
                    {"AND", Keyword::And},   {"OR", Keyword::Or}, {"NOT", Keyword::Not},
                    {"LIKE", Keyword::Like}, {"IS", Keyword::Is}, {"NULL", Keyword::Null}};
                for (const auto& [word, keyword] : keywords) {
                    if (equalsAsciiNoCase(t.name, word)) {
                        t.kind = TokenKind::Keyword;
                        t.keyword = keyword;
                    }
                }
            } else if (u == u'(' || u == u')') {
                t.kind = u == u'(' ? TokenKind::LParen : TokenKind::RParen;
                ++i;
            } else if (u == u'+' || u == u'-') {
                t.kind = TokenKind::Sign;
                ++i;
            } else if (u == u'=' || u == u'<' || u == u'>' || u == u'!') {
                t.kind = TokenKind::Operator;
                const char16_t next = i + 1 < n ? m_text[i + 1].unicode() : u'\0';
                qsizetype len = 1;
                if (u == u'=') {
                    t.op = CompareOp::Eq;
                } else if (u == u'<' && next == u'>') {
                    t.op = CompareOp::Ne;
                    len = 2;
                } else if (u == u'<' && next == u'=') {
                    t.op = CompareOp::Le;
                    len = 2;
                } else if (u == u'<') {
                    t.op = CompareOp::Lt;
                } else if (u == u'>' && next == u'=') {
                    t.op = CompareOp::Ge;
                    len = 2;
                } else if (u == u'>') {
                    t.op = CompareOp::Gt;
                } else if (next == u'=') {
                    t.op = CompareOp::Ne;
                    len = 2;
                } else {
                    fail(QStringLiteral("%1の「!」は使えない文字です").arg(position(i)));
                }
                i += len;
            } else {
                // Quotes a whole surrogate pair in the message rather than half of it.
                const qsizetype len = charLength(m_text, i);
                fail(QStringLiteral("%1の「%2」は使えない文字です")
                         .arg(position(i), m_text.mid(i, len)));
            }
            t.spelling = m_text.mid(t.pos, i - t.pos);
            m_tokens.push_back(t);
        }
    }

    const Token& current() const { return m_tokens[m_next]; }
    // The returned reference stays valid because m_tokens does not change after tokenize().
    const Token& take() { return m_tokens[m_next++]; }
    bool atKeyword(Keyword k) const {
        return current().kind == TokenKind::Keyword && current().keyword == k;
    }

    // Returns the new node's index; the root ends up as the last node added.
    int add(Node&& node) {
        m_query.m_nodes.push_back(std::move(node));
        return int(m_query.m_nodes.size() - 1);
    }

    int combine(Node::Kind kind, std::vector<int> children) {
        Node node;
        node.kind = kind;
        node.children = std::move(children);
        return add(std::move(node));
    }

    // A chain of ANDs or ORs becomes one node, so that long conditions written
    // by programs do not nest deeply.
    int parseOr() {
        std::vector<int> terms{parseAnd()};
        while (atKeyword(Keyword::Or)) {
            take();
            terms.push_back(parseAnd());
        }
        return terms.size() == 1 ? terms.front() : combine(Node::Kind::Or, std::move(terms));
    }

    int parseAnd() {
        std::vector<int> terms{parseNot()};
        while (atKeyword(Keyword::And)) {
            take();
            terms.push_back(parseNot());
        }
        return terms.size() == 1 ? terms.front() : combine(Node::Kind::And, std::move(terms));
    }

    // Parentheses and NOT nest the parser, the evaluator and the OGR writer
    // alike; the limit keeps a pathological condition from exhausting the stack.
    static constexpr int kMaxNesting = 200;

    // NOT and '(' each add a level, so "NOT (NOT x)" uses three. The level is dropped when the
    // construct returns; after a throw the parser is discarded.
    int parseNot() {
        const Token& t = current();
        if (t.kind != TokenKind::LParen && !atKeyword(Keyword::Not))
            return parsePredicate();
        if (++m_depth > kMaxNesting)
            fail(QStringLiteral("%1: 括弧や NOT の入れ子が深すぎます（%2 段まで）")
                     .arg(position(t.pos))
                     .arg(kMaxNesting));
        int result = -1;
        // NOT applies to what follows at this level, so "NOT a = 1 AND b = 2" is (NOT a = 1) AND b
        // = 2.
        if (atKeyword(Keyword::Not)) {
            take();
            result = combine(Node::Kind::Not, {parseNot()});
        } else {
            const Token& open = take();
            result = parseOr();
            if (current().kind != TokenKind::RParen) {
                if (current().kind == TokenKind::End)
                    fail(QStringLiteral("%1の「(」に対応する「)」がありません")
                             .arg(position(open.pos)));
                unexpected(current(), QStringLiteral("「)」"));
            }
            take();
        }
        --m_depth;
        return result;
    }

    // Field ids are added to m_fieldIds once each, in order of first use. Without a resolver every
    // field name fails.
    Operand parseOperand() {
        const Token& t = current();
        Operand operand;
        if (t.kind == TokenKind::Name) {
            take();
            const int id = m_resolve ? m_resolve(t.name) : -1;
            if (id < 0)
                fail(QStringLiteral("フィールド「%1」がありません（%2）")
                         .arg(t.name, position(t.pos)));
            operand.fieldId = id;
            if (!m_query.m_fieldIds.contains(id))
                m_query.m_fieldIds.append(id);
            return operand;
        }
        if (t.kind == TokenKind::Text) {
            take();
            operand.literalKind = Value::Kind::Text;
            operand.text = t.name;
            operand.textIsNumber = readNumber(operand.text, operand.number);
            return operand;
        }
        // A sign is allowed only before a number, so "-a" or "-'5'" fails.
        bool negative = false;
        if (t.kind == TokenKind::Sign) {
            negative = t.spelling == QLatin1String("-");
            const Token sign = take();
            if (current().kind != TokenKind::Number)
                unexpected(current(), QStringLiteral("「%1」の後に数値").arg(sign.spelling));
        }
        if (current().kind == TokenKind::Number) {
            const Token& number = take();
            QString digits = number.spelling;
            if (negative)
                digits.prepend(u'-');
            operand.literalKind = Value::Kind::Number;
            // Fails for numbers such as "1e999", which are out of double range.
            if (!readNumber(digits, operand.number))
                fail(
                    QStringLiteral("%1の数値「%2」が読めません").arg(position(number.pos), digits));
            return operand;
        }
        if (current().kind == TokenKind::Keyword && current().keyword == Keyword::Null)
            fail(QStringLiteral("%1: NULL との比較には IS NULL か IS NOT NULL を使ってください")
                     .arg(position(current().pos)));
        unexpected(current(), QStringLiteral("フィールド名か値"));
    }

    // Accepts "x op y", "x IS [NOT] NULL" and "x [NOT] LIKE 'text'". Either side may be a literal,
    // so "1 = 1" is a constant condition. The pattern must be a text literal, never a field.
    int parsePredicate() {
        const qsizetype startPos = current().pos;
        Node node;
        node.a = parseOperand();
        // Read after the first operand so that NOT here can only mean NOT LIKE.
        const Token& t = current();
        if (t.kind == TokenKind::Operator) {
            take();
            node.kind = Node::Kind::Compare;
            node.op = t.op;
            node.b = parseOperand();
            return add(std::move(node));
        }
        if (t.kind == TokenKind::Keyword && t.keyword == Keyword::Is) {
            take();
            node.kind = Node::Kind::IsNull;
            if (atKeyword(Keyword::Not)) {
                take();
                node.negated = true;
            }
            if (!atKeyword(Keyword::Null))
                unexpected(current(), QStringLiteral("NULL "));
            take();
            return add(std::move(node));
        }
        if (t.kind == TokenKind::Keyword &&
            (t.keyword == Keyword::Like || t.keyword == Keyword::Not)) {
            if (t.keyword == Keyword::Not) {
                take();
                node.negated = true;
                if (!atKeyword(Keyword::Like))
                    unexpected(current(), QStringLiteral("LIKE "));
            }
            const Token& like = take();
            if (current().kind != TokenKind::Text) {
                if (current().kind == TokenKind::End)
                    unexpected(current(), QStringLiteral("Like の後に「'」で囲んだ文字列"));
                fail(QStringLiteral("%1: Like の後には「'」で囲んだ文字列が必要です")
                         .arg(position(like.pos)));
            }
            node.kind = Node::Kind::Like;
            node.pattern.compile(take().name);
            return add(std::move(node));
        }
        // A lone operand at the end is reported together with the text from where it began.
        if (t.kind == TokenKind::End)
            fail(QStringLiteral("検索条件が途中で終わっています（%1の「%2」の後に比較演算子（= や "
                                "<> など）が必要です）")
                     .arg(position(startPos), m_text.mid(startPos).trimmed()));
        unexpected(t, QStringLiteral("比較演算子（= や <> など）"));
    }

    // References, not copies: valid only while parse() runs.
    const QString& m_text;
    const std::function<int(const QString&)>& m_resolve;
    GisQuery& m_query;
    std::vector<Token> m_tokens;
    size_t m_next = 0;
    int m_depth = 0;
};

GisQuery::GisQuery() = default;
GisQuery::~GisQuery() = default;

// If the parser throws, the query is freed and nothing is returned.
std::shared_ptr<const GisQuery>
GisQuery::parse(const QString& text,
                const std::function<int(const QString& fieldName)>& resolveField) {
    std::shared_ptr<GisQuery> query(new GisQuery);
    query->m_text = text;
    GisQueryParser(text, resolveField, *query).run();
    return query;
}

bool GisQuery::matches(const GisQueryRecord& record) const {
    // A blank condition accepts every record.
    return m_root < 0 || evaluate(m_nodes, m_root, record);
}

QList<int> GisQuery::fieldIds() const {
    return m_fieldIds;
}

QString GisQuery::text() const {
    return m_text;
}

bool GisQuery::isEmpty() const {
    return m_root < 0;
}

// ---- OGR SQL ------------------------------------------------------------------

namespace {

// Writes a node as OGR SQL only where the result selects the same records as matches(); any node
// it cannot write yields nullopt, and And, Or and Not pass that upward, so the whole filter is
// refused. Without fieldExpr or fieldType no field can be written.
struct OgrWriter {
    const std::vector<Node>& nodes;
    const std::function<std::optional<QByteArray>(int)>& fieldExpr;
    const std::function<std::optional<TGIS_FieldType>(int)>& fieldType;

    enum class Side { None, Number, Text };

    // Only Number, Float and String fields are translated; other field types give None, and
    // comparisons on them are refused.
    Side sideOf(const Operand& operand) const {
        if (!fieldType)
            return Side::None;
        const std::optional<TGIS_FieldType> type = fieldType(operand.fieldId);
        if (!type)
            return Side::None;
        switch (*type) {
        case TGIS_FieldType::Number:
        case TGIS_FieldType::Float:
            return Side::Number;
        case TGIS_FieldType::String:
            return Side::Text;
        default:
            return Side::None;
        }
    }

    static std::optional<QByteArray> number(const Number& n) {
        if (n.isInt)
            return QByteArray::number(n.i);
        // Infinity and NaN have no OGR SQL literal.
        if (!std::isfinite(n.d))
            return std::nullopt;
        std::array<char, 40> buf;
        // std::to_chars without a format gives the shortest text that reads back exactly, so 0.1
        // becomes "0.1".
        const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), n.d);
        return QByteArray(buf.data(), result.ptr - buf.data());
    }

    // OGR SQL takes a backslash in a string as an escape; such literals are left to matches().
    // A NUL would end the filter string early.
    static std::optional<QByteArray> text(const QString& value) {
        if (value.contains(u'\\') || value.contains(QChar(0)))
            return std::nullopt;
        QByteArray out = value.toUtf8();
        // Doubles quotes, the OGR SQL way to put a quote inside a string literal.
        out.replace('\'', "''");
        return "'" + out + "'";
    }

    std::optional<QByteArray> field(const Operand& operand) const {
        return fieldExpr ? fieldExpr(operand.fieldId) : std::nullopt;
    }

    std::optional<QByteArray> write(int index) const {
        const Node& node = nodes[size_t(index)];
        switch (node.kind) {
        case Node::Kind::And:
        case Node::Kind::Or: {
            QByteArray out = "(";
            for (const int child : node.children) {
                const auto term = write(child);
                if (!term)
                    return std::nullopt;
                // The buffer starts as "(", so the separator goes before every term except the
                // first.
                if (out.size() > 1)
                    out += node.kind == Node::Kind::And ? " AND " : " OR ";
                out += *term;
            }
            return out + ")";
        }
        case Node::Kind::Not: {
            const auto inner = write(node.children.front());
            if (!inner)
                return std::nullopt;
            return "(NOT " + *inner + ")";
        }
        case Node::Kind::IsNull: {
            // A literal IS NULL is never written.
            if (!node.a.isField())
                return std::nullopt;
            const auto f = field(node.a);
            if (!f)
                return std::nullopt;
            return "(" + *f + (node.negated ? " IS NOT NULL)" : " IS NULL)");
        }
        case Node::Kind::Like:
            return like(node);
        case Node::Kind::Compare:
            return compare(node);
        }
        return std::nullopt;
    }

    std::optional<QByteArray> like(const Node& node) const {
        // Numeric fields are refused because matches() compares LIKE against their text form.
        if (!node.a.isField() || sideOf(node.a) != Side::Text)
            return std::nullopt;
        // OGR's _ takes one byte, not one character; OGR's ILIKE folds ASCII
        // letters only, as ours does.
        if (node.pattern.folded.contains(u'_'))
            return std::nullopt;
        const auto f = field(node.a);
        // The original letters do not matter: ILIKE ignores their case.
        const auto p = text(node.pattern.folded);
        if (!f || !p)
            return std::nullopt;
        // Adds IS NOT NULL so that nulls fail, as they do in evaluate().
        if (node.negated) // OGR's NOT ILIKE holds for NULL
            return "(" + *f + " IS NOT NULL AND " + *f + " NOT ILIKE " + *p + ")";
        return "(" + *f + " ILIKE " + *p + ")";
    }

    // A literal on the left is moved to the right with the operator mirrored, so "5 < pop" becomes
    // "(pop > 5)"; two literals are refused.
    std::optional<QByteArray> compare(const Node& node) const {
        const Operand* fieldSide = &node.a;
        const Operand* other = &node.b;
        CompareOp op = node.op;
        if (!node.a.isField()) {
            std::swap(fieldSide, other);
            op = mirrored(op);
        }
        if (!fieldSide->isField())
            return std::nullopt;
        const auto f = field(*fieldSide);
        if (!f)
            return std::nullopt;
        const Side side = sideOf(*fieldSide);
        // Two fields are written only when both are numeric; text against text is left to
        // matches().
        if (other->isField()) {
            const auto g = field(*other);
            if (!g || side != Side::Number || sideOf(*other) != Side::Number)
                return std::nullopt;
            return "(" + *f + ogrOperator(op) + *g + ")";
        }
        if (side == Side::Number) {
            // A numeric field is written only against a literal that reads as a number, such as 5
            // or '5'; other literals fail every test in compareValues() and are refused.
            const bool numeric = other->literalKind == Value::Kind::Number || other->textIsNumber;
            if (!numeric)
                return std::nullopt;
            const auto n = number(other->number);
            if (!n)
                return std::nullopt;
            return "(" + *f + ogrOperator(op) + *n + ")";
        }
        // A number literal against a text field is refused, because matches() would read the field
        // text as a number.
        if (side != Side::Text || other->literalKind != Value::Kind::Text)
            return std::nullopt;
        // OGR's = and <> ignore letter case; LIKE without wildcards compares
        // exactly.
        if (op != CompareOp::Eq && op != CompareOp::Ne)
            return std::nullopt;
        QString value = other->text;
        QByteArray escape;
        // % and _ are escaped so that LIKE acts as an exact case-sensitive match. The escape
        // character is the first candidate absent from the value: "50%" with '!' becomes '50!%'
        // ESCAPE '!'. If all eight candidates occur, the comparison is refused.
        if (value.contains(u'%') || value.contains(u'_')) {
            for (const char16_t candidate : {u'!', u'#', u'^', u'~', u'|', u'$', u'&', u'@'}) {
                if (!value.contains(QChar(candidate))) {
                    escape = QByteArray(1, char(candidate));
                    break;
                }
            }
            if (escape.isEmpty())
                return std::nullopt;
            const QChar e = QChar(char16_t(escape[0]));
            value.replace(u'%', QString(e) + u'%');
            value.replace(u'_', QString(e) + u'_');
        }
        // Escaping adds neither a backslash nor a NUL, so text() refuses only values that held one
        // already.
        const auto t = text(value);
        if (!t)
            return std::nullopt;
        QByteArray likeExpr = *f + " LIKE " + *t;
        if (!escape.isEmpty())
            likeExpr += " ESCAPE '" + escape + "'";
        if (op == CompareOp::Eq)
            return "(" + likeExpr + ")";
        // Adds IS NOT NULL so that null fields fail <>, as they do in compareValues().
        return "(" + *f + " IS NOT NULL AND NOT (" + likeExpr + "))";
    }
};

} // namespace

std::optional<QByteArray> GisQuery::toOgrFilter(
    const std::function<std::optional<QByteArray>(int fieldId)>& ogrFieldExpr,
    const std::function<std::optional<TGIS_FieldType>(int fieldId)>& ogrFieldType) const {
    // An empty byte array means no filter, distinct from nullopt, which means the condition cannot
    // be expressed.
    if (m_root < 0)
        return QByteArray();
    return OgrWriter{m_nodes, ogrFieldExpr, ogrFieldType}.write(m_root);
}
