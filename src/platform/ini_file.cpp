#include "platform/ini_file.h"

#include "platform/error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

// The text is decoded to UTF-8 before SimpleIni sees it; it needs no converter.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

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

QString fromCp932(const QByteArray& bytes) {
    IconvHandle cd("UTF-8", "CP932");
    if (!cd.valid())
        return QString::fromLatin1(bytes);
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
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte that is no part of CP932: keep the rest readable.
            output.append("\xEF\xBF\xBD");
            ++in;
            --inLeft;
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return QString::fromUtf8(output);
}

QString writeFailure(const QString& path) {
    return QStringLiteral("%1 に書き込めません").arg(path);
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

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<int> parseInteger(const QString& raw) {
    QString text = trimBlanks(raw);
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(QLatin1Char('$'))) {
        base = 16;
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hexLetter = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !(base == 16 && hexLetter))
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong magnitude = text.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    if (base == 16) {
        // Hexadecimal covers the whole 32-bit pattern, as "$FFFFFFFF" = -1.
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        const qint32 value = static_cast<qint32>(static_cast<quint32>(magnitude));
        return negative ? static_cast<int>(0u - static_cast<quint32>(value)) : value;
    }
    const qlonglong limit = negative ? 2147483648LL : 2147483647LL;
    if (magnitude > static_cast<qulonglong>(limit))
        return std::nullopt;
    return static_cast<int>(negative ? -static_cast<qlonglong>(magnitude)
                                     : static_cast<qlonglong>(magnitude));
}

void configure(CSimpleIniA& ini) {
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false); // our own encoding carries line breaks
    ini.SetQuotes(false);    // and quotes, see decodeIniValue
    ini.SetSpaces(false);
}

enum class Purpose { Read, Update };

// Fills ini from the file. For a read a missing or unreadable file is simply
// empty; an update must start from the whole file or not at all, or the
// rewrite would drop what could not be read.
void loadFile(CSimpleIniA& ini, const QString& path, Purpose purpose) {
    const QFileInfo info(path);
    if (!info.exists())
        return;
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        if (purpose == Purpose::Update)
            throw Error(writeFailure(path));
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (purpose == Purpose::Update)
            throw Error(writeFailure(path));
        return;
    }
    const QByteArray utf8 = decodeIniText(bytes).toUtf8();
    if (ini.LoadData(utf8.constData(), static_cast<size_t>(utf8.size())) < 0 &&
        purpose == Purpose::Update)
        throw Error(writeFailure(path));
}

// SimpleIni separates sections by two empty lines; the Windows profile
// functions, and people editing the file, use one and none at the top.
std::string tidyBlankLines(const std::string& text) {
    std::string tidy;
    tidy.reserve(text.size());
    std::size_t blanks = 0;
    bool started = false;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + begin, end - begin);
        const bool blank = line.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (blank) {
            ++blanks;
        } else {
            if (started && blanks > 0)
                tidy += '\n';
            tidy += line;
            started = true;
            blanks = 0;
        }
        begin = end;
    }
    return tidy;
}

} // namespace

QString decodeIniText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder(bytes.mid(2));
    }
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(body);
    if (!utf8.hasError())
        return text;
    return fromCp932(body);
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

TIniFile::TIniFile(const QString& fileName) : m_fileName(fileName) {}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
    CSimpleIniA ini;
    configure(ini);
    loadFile(ini, m_fileName, Purpose::Read);
    const char* stored =
        ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    if (!stored)
        return defaultValue;
    return decodeIniValue(QString::fromUtf8(stored));
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    return parseInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    CSimpleIniA ini;
    configure(ini);
    loadFile(ini, m_fileName, Purpose::Update);
    if (ini.SetValue(section.toUtf8().constData(), key.toUtf8().constData(),
                     encodeIniValue(value).toUtf8().constData()) < 0)
        throw Error(writeFailure(m_fileName));
    std::string text;
    if (ini.Save(text, false) < 0)
        throw Error(writeFailure(m_fileName));
    text = tidyBlankLines(text);

    // A read-only file refuses the write as it does on Windows, even though
    // replacing it through its folder would work here.
    const QFileInfo info(m_fileName);
    if (info.exists() && !info.isWritable())
        throw Error(writeFailure(m_fileName));
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(writeFailure(m_fileName));
    // QSaveFile::commit reports success after a short write (disk full,
    // size limit); the explicit flush is what notices it.
    const qint64 size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        throw Error(writeFailure(m_fileName));
    }
    if (!file.commit())
        throw Error(writeFailure(m_fileName));
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace platform
