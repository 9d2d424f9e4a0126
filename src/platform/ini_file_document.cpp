#include "platform/ini_file_document.h"

#include "utf8/utf8.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

// Frees an iconv descriptor on every path out of the conversion.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid())
            iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// The text of bytes that are CP932 throughout; nothing when a byte or pair is
// not part of CP932.
std::optional<QString> fromCp932(const QByteArray& bytes) {
    IconvHandle cd("UTF-8", "CP932");
    if (!cd.valid())
        return std::nullopt;
    QByteArray input = bytes;
    char* in = input.data();
    size_t inLeft = static_cast<size_t>(input.size());
    QByteArray output;
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd.get(), &in, &inLeft, &out, &outLeft);
        output.append(buffer, static_cast<qsizetype>(out - buffer));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG)
            return std::nullopt;
    }
    return QString::fromUtf8(output);
}

// The length of the well-formed UTF-8 sequence at data[at], or 0 when the
// byte there starts none (stray continuation bytes, overlong forms,
// surrogates, a sequence cut short).
qsizetype utf8SequenceAt(const QByteArray& data, qsizetype at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    return static_cast<qsizetype>(utf8::sequenceLength(bytes + at, bytes + data.size()));
}

bool isUtf8(const QByteArray& data) {
    return utf8::isValid(data.constData(), static_cast<size_t>(data.size()));
}

bool isAscii(const QByteArray& data) {
    for (const char c : data)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A line that is neither UTF-8 nor CP932: its UTF-8 sequences read as UTF-8
// and each other byte as the Latin-1 character of that number, so that one
// stray byte (a "é" saved by another program) spoils nothing around it.
QString fromUtf8KeepingStrayBytes(const QByteArray& data) {
    QString text;
    qsizetype runStart = 0;
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype length = utf8SequenceAt(data, at);
        if (length > 0) {
            at += length;
            continue;
        }
        text += QString::fromUtf8(data.constData() + runStart, at - runStart);
        text += QChar(static_cast<unsigned char>(data.at(at)));
        runStart = ++at;
    }
    text += QString::fromUtf8(data.constData() + runStart, data.size() - runStart);
    return text;
}

QString decodeEightBitLine(const QByteArray& raw) {
    if (isUtf8(raw))
        return QString::fromUtf8(raw);
    if (std::optional<QString> text = fromCp932(raw))
        return *text;
    return fromUtf8KeepingStrayBytes(raw);
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QChar asciiLower(QChar c) {
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + 32) : c;
}

bool isEscapedControl(QChar c) {
    return (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F;
}

bool needsQuotes(QChar c) {
    return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'');
}

QString escapeControls(const QString& value) {
    QString out = QStringLiteral("\\\"");
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (isEscapedControl(c))
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString unescapeControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        if (next == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            ++i;
        } else if (next == QLatin1Char('n')) {
            out += QLatin1Char('\n');
            ++i;
        } else if (next == QLatin1Char('r')) {
            out += QLatin1Char('\r');
            ++i;
        } else if (next == QLatin1Char('u') && i + 5 < text.size()) {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 5;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

bool sameIniName(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiLower(a.at(i)) != asciiLower(b.at(i)))
            return false;
    return true;
}

QString encodeIniValue(const QString& value) {
    if (value.isEmpty())
        return value;
    for (const QChar c : value) {
        if (isEscapedControl(c))
            return escapeControls(value);
    }
    // A pair of enclosing quotes is what protects outer blanks and quotes;
    // it is also how the Windows profile functions read such a value.
    if (needsQuotes(value.front()) || needsQuotes(value.back()))
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

QString decodeIniValue(const QString& stored) {
    const QString text = trimBlanks(stored);
    if (text.size() >= 3 && text.startsWith(QLatin1String("\\\"")) &&
        text.endsWith(QLatin1Char('"')))
        return unescapeControls(text.mid(2, text.size() - 3));
    if (text.size() >= 2 &&
        (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\'')) &&
        text.back() == text.front())
        return text.mid(1, text.size() - 2);
    return text;
}

IniDocument::IniDocument(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        m_bom = bytes.left(2);
        readUtf16(bytes.mid(2), true);
    } else if (bytes.startsWith("\xFE\xFF")) {
        m_bom = bytes.left(2);
        readUtf16(bytes.mid(2), false);
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = bytes.left(3);
        readEightBit(bytes.mid(3), true);
    } else {
        readEightBit(bytes, false);
    }
}

void IniDocument::readUtf16(const QByteArray& body, bool littleEndian) {
    m_form = littleEndian ? Form::Utf16LE : Form::Utf16BE;
    const qsizetype units = body.size() / 2;
    if (body.size() % 2 != 0)
        m_tail = body.right(1);
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i) {
        const auto first = static_cast<unsigned char>(body.at(2 * i));
        const auto second = static_cast<unsigned char>(body.at(2 * i + 1));
        text[i] = QChar(littleEndian ? ushort(first | second << 8) : ushort(first << 8 | second));
    }
    qsizetype start = 0;
    while (start < units) {
        const qsizetype newline = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype stop = newline < 0 ? units : newline;
        qsizetype textEnd = stop;
        if (newline >= 0 && textEnd > start && text.at(textEnd - 1) == QLatin1Char('\r'))
            --textEnd;
        Line line;
        line.text = text.mid(start, textEnd - start);
        line.raw = body.mid(2 * start, 2 * (textEnd - start));
        line.end = newline < 0 ? QByteArray() : body.mid(2 * textEnd, 2 * (newline + 1 - textEnd));
        classify(line);
        m_lines.push_back(std::move(line));
        start = newline < 0 ? units : newline + 1;
    }
}

void IniDocument::readEightBit(const QByteArray& body, bool markedUtf8) {
    qsizetype start = 0;
    while (start < body.size()) {
        const qsizetype newline = body.indexOf('\n', start);
        const qsizetype stop = newline < 0 ? body.size() : newline;
        qsizetype rawEnd = stop;
        if (newline >= 0 && rawEnd > start && body.at(rawEnd - 1) == '\r')
            --rawEnd;
        Line line;
        line.raw = body.mid(start, rawEnd - start);
        line.end = newline < 0 ? QByteArray() : body.mid(rawEnd, newline + 1 - rawEnd);
        m_lines.push_back(std::move(line));
        start = newline < 0 ? body.size() : newline + 1;
    }

    // A whole file in UTF-8 is UTF-8. A file without a single line that is
    // UTF-8 beyond ASCII, and that is CP932 throughout, is a Shift_JIS file.
    // Anything else, and a file marked as UTF-8, is UTF-8 with some lines of
    // other encodings: each line is read on its own, so one foreign line
    // spoils no other.
    m_form = Form::Utf8;
    if (!markedUtf8 && !isUtf8(body)) {
        bool utf8Lines = false;
        for (const Line& line : m_lines)
            utf8Lines = utf8Lines || (!isAscii(line.raw) && isUtf8(line.raw));
        if (!utf8Lines && fromCp932(body))
            m_form = Form::ShiftJis;
    }
    for (Line& line : m_lines) {
        if (m_form == Form::ShiftJis)
            line.text = fromCp932(line.raw).value_or(QString());
        else
            line.text = decodeEightBitLine(line.raw);
        classify(line);
    }
}

// As the Windows profile functions read a line: "[" opens a section only
// when a "]" follows on the same line; a line with "=" holds a key; ";" opens
// a comment; anything else (a broken section line included) has no value and
// belongs to the section above it.
void IniDocument::classify(Line& line) {
    const QString trimmed = trimBlanks(line.text);
    line.name.clear();
    line.valueAt = 0;
    if (trimmed.isEmpty()) {
        line.kind = Kind::Blank;
        return;
    }
    if (trimmed.front() == QLatin1Char(';')) {
        line.kind = Kind::Comment;
        return;
    }
    if (trimmed.front() == QLatin1Char('[')) {
        const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Kind::Section;
            line.name = trimBlanks(trimmed.mid(1, close - 1));
            return;
        }
    }
    const qsizetype equals = line.text.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? QString() : trimBlanks(line.text.left(equals));
    if (name.isEmpty()) {
        line.kind = Kind::Other;
        return;
    }
    line.kind = Kind::Key;
    line.name = name;
    line.valueAt = equals + 1;
}

QByteArray IniDocument::encode(const QString& text) const {
    if (m_form != Form::Utf16LE && m_form != Form::Utf16BE)
        return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        const auto low = static_cast<char>(c.unicode() & 0xFF);
        const auto high = static_cast<char>(c.unicode() >> 8);
        bytes.append(m_form == Form::Utf16LE ? low : high);
        bytes.append(m_form == Form::Utf16LE ? high : low);
    }
    return bytes;
}

// New lines end as the file's first line does; LF in a new file.
QByteArray IniDocument::lineEnd() const {
    if (!m_lines.empty() && !m_lines.front().end.isEmpty())
        return m_lines.front().end;
    return encode(QStringLiteral("\n"));
}

QByteArray IniDocument::bytes() const {
    QByteArray out = m_bom;
    for (const Line& line : m_lines) {
        out += line.raw;
        out += line.end;
    }
    out += m_tail;
    return out;
}

std::optional<std::size_t> IniDocument::findKey(const QString& section, const QString& key) const {
    bool inSection = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Section)
            inSection = sameIniName(line.name, section);
        else if (inSection && line.kind == Kind::Key && sameIniName(line.name, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> IniDocument::insertionPoint(const QString& section) const {
    std::size_t i = 0;
    while (i < m_lines.size() &&
           !(m_lines[i].kind == Kind::Section && sameIniName(m_lines[i].name, section)))
        ++i;
    if (i == m_lines.size())
        return std::nullopt;
    std::size_t last = i;
    for (++i; i < m_lines.size() && m_lines[i].kind != Kind::Section; ++i)
        if (m_lines[i].kind != Kind::Blank && m_lines[i].kind != Kind::Comment)
            last = i;
    return last + 1;
}

std::optional<QString> IniDocument::value(const QString& section, const QString& key) const {
    const std::optional<std::size_t> at = findKey(section, key);
    if (!at)
        return std::nullopt;
    const Line& line = m_lines[*at];
    return decodeIniValue(line.text.mid(line.valueAt));
}

// A Shift_JIS file cannot hold every value; once it changes it is written in
// UTF-8, every line keeping its text.
void IniDocument::leaveShiftJis() {
    if (m_form != Form::ShiftJis)
        return;
    m_form = Form::Utf8;
    for (Line& line : m_lines)
        line.raw = line.text.toUtf8();
}

void IniDocument::insertLine(std::size_t at, const QString& text) {
    if (at > 0 && m_lines[at - 1].end.isEmpty())
        m_lines[at - 1].end = lineEnd();
    Line line;
    line.text = text;
    line.raw = encode(text);
    line.end = lineEnd();
    classify(line);
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

bool IniDocument::setValue(const QString& section, const QString& key, const QString& value) {
    if (const std::optional<std::size_t> at = findKey(section, key)) {
        Line& line = m_lines[*at];
        if (decodeIniValue(line.text.mid(line.valueAt)) == value)
            return false;
        leaveShiftJis();
        line.text = line.text.left(line.valueAt) + encodeIniValue(value);
        line.raw = encode(line.text);
        return true;
    }
    leaveShiftJis();
    const QString keyLine = key + QLatin1Char('=') + encodeIniValue(value);
    if (const std::optional<std::size_t> at = insertionPoint(section)) {
        insertLine(*at, keyLine);
        return true;
    }
    // One empty line between sections, none at the top.
    if (!m_lines.empty() && m_lines.back().kind != Kind::Blank)
        insertLine(m_lines.size(), QString());
    insertLine(m_lines.size(), QLatin1Char('[') + section + QLatin1Char(']'));
    insertLine(m_lines.size(), keyLine);
    return true;
}

} // namespace platform
