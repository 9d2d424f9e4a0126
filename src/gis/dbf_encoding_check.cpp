#include "gis/dbf_encoding_check.h"

#include "utf8/utf8.h"

#include <QFile>
#include <algorithm>
#include <vector>

namespace shp {

QString normalisedEncoding(const QString& label) {
    const QString t = label.trimmed().toUpper().remove(QLatin1Char(' '));
    if (t.isEmpty())
        return {};
    static const char* const sjis[] = {"SHIFTJIS",    "SHIFT_JIS",  "SHIFT-JIS",   "SJIS",
                                       "S-JIS",       "X-SJIS",     "MS932",       "MS_KANJI",
                                       "CP932",       "932",        "WINDOWS-31J", "ANSI932",
                                       "WINDOWS-932", "CSSHIFTJIS", "IBM-943",     "SHIFTJIS2004"};
    for (const char* s : sjis)
        if (t == QLatin1String(s))
            return QStringLiteral("CP932");
    if (t == QLatin1String("UTF-8") || t == QLatin1String("UTF8") || t == QLatin1String("65001") ||
        t == QLatin1String("CP65001"))
        return QStringLiteral("UTF-8");
    return {};
}

QString encodingForCodePage(int codePage) {
    switch (codePage) {
    case 932:
        return QStringLiteral("CP932");
    case 65001:
        return QStringLiteral("UTF-8");
    case 20932:
    case 51932:
        return QStringLiteral("EUC-JP");
    default:
        return QStringLiteral("CP%1").arg(codePage);
    }
}

namespace {

// Length of the run without a multi-byte sequence cut short at its end: a writer that cut
// a value at the field width is no proof of CP932.
size_t withoutCutSequence(const unsigned char* p, size_t n) {
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char c = p[n - back];
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte: look further back for the lead
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

} // namespace

TableText checkTableText(const DbfTable& table) {
    if (!table.exists() || table.headerLength < 33 || table.recordLength < 1)
        return TableText::Utf8;
    QFile f(table.path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(32))
        return TableText::Utf8;
    const qint64 recordLength = table.recordLength;
    const QByteArray desc = f.read(std::max<qint64>(0, table.headerLength - 32));
    struct TextField {
        qint64 offset, length;
    };
    std::vector<TextField> texts;
    qint64 offset = 1; // deletion flag
    for (qsizetype d = 0; d + 32 <= desc.size() && desc[d] != '\x0D'; d += 32) {
        const auto* fd = reinterpret_cast<const unsigned char*>(desc.constData() + d);
        size_t nameLen = 0;
        while (nameLen < 11 && fd[nameLen])
            ++nameLen;
        if (!utf8::isValid(fd, nameLen))
            return TableText::NotUtf8;
        const int len = fd[16];
        if ((fd[11] == 'C' || fd[11] == 'M') && offset + len <= recordLength)
            texts.push_back({offset, len});
        offset += len;
    }
    if (texts.empty() || table.held <= 0 || !f.seek(table.headerLength))
        return TableText::Utf8;
    auto textValid = [&](const unsigned char* record) {
        for (const TextField& t : texts) {
            const unsigned char* p = record + t.offset;
            size_t n = static_cast<size_t>(t.length);
            if (utf8::isValid(p, n))
                continue;
            // A value cut at the field width may end in part of a character.
            while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0))
                --n;
            if (!utf8::isValid(p, withoutCutSequence(p, n)))
                return false;
        }
        return true;
    };
    // A block of records that is valid UTF-8 as a whole holds valid text fields unless a
    // sequence runs over from one field into a text field (a field ending in a lone Shift_JIS
    // lead byte, the next starting with its trail bytes): a text field that starts with a
    // continuation byte is then not valid on its own. One pass over the block and a look at the
    // first byte of each text field clear it; a block that is not cleared is read field by
    // field. (A sequence a text field leaves unfinished at its end is a value cut at the field
    // width, which the field-by-field reading forgives as well.)
    auto startsClear = [&](const unsigned char* record) {
        for (const TextField& t : texts)
            if (t.length > 0 && (record[t.offset] & 0xC0) == 0x80)
                return false;
        return true;
    };
    const qint64 blockRecords = std::max<qint64>(1, (qint64(1) << 20) / recordLength);
    std::vector<unsigned char> block(size_t(std::min(blockRecords, table.held) * recordLength));
    for (qint64 first = 0; first < table.held; first += blockRecords) {
        const qint64 count = std::min(blockRecords, table.held - first);
        const qint64 bytes = count * recordLength;
        if (f.read(reinterpret_cast<char*>(block.data()), bytes) != bytes)
            return TableText::Shrunk;
        const bool blockValid = utf8::isValid(block.data(), size_t(bytes));
        for (qint64 r = 0; r < count; ++r) {
            const unsigned char* record = block.data() + r * recordLength;
            if (!(blockValid && startsClear(record)) && !textValid(record))
                return TableText::NotUtf8;
        }
    }
    return TableText::Utf8;
}

} // namespace shp
