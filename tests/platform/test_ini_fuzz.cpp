// Real ini files, and many copies of them damaged the way files are damaged
// in an office (lines cut short or lost, a section's "]" dropped, stray bytes
// and binary garbage, sections copied twice), are loaded and saved three
// times as the program does at every exit. The file must not grow after the
// first save, no line may be lost or copied, and every key whose own line and
// section line survived must read back with its original value.

#include "ini_fixture.h"
#include "testsupport.h"

#include "platform/ini_file.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QtTest>

#include <iconv.h>

namespace {

const QString work = QStringLiteral("作業環境");

using inifixture::keptInOrder;
using inifixture::readAll;

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A file as its lines of raw bytes (the "\n" taken away, a "\r" kept), in
// character units of one byte, or of two for UTF-16.
struct Lines {
    QByteArray bom;
    int unit = 1;
    QList<QByteArray> lines;
};

Lines splitLines(const QByteArray& bytes) {
    Lines file;
    QByteArray body = bytes;
    if (bytes.startsWith("\xFF\xFE")) {
        file.bom = bytes.left(2);
        file.unit = 2;
        body = bytes.mid(2);
    }
    QByteArray line;
    for (qsizetype at = 0; at + file.unit <= body.size(); at += file.unit) {
        const QByteArray unit = body.mid(at, file.unit);
        if (unit.front() == '\n' && (file.unit == 1 || unit.back() == '\0')) {
            file.lines << line;
            line.clear();
        } else {
            line += unit;
        }
    }
    file.lines << line;
    return file;
}

QByteArray joinLines(const Lines& file) {
    const QByteArray newline = file.unit == 1 ? QByteArray("\n") : QByteArray("\n\0", 2);
    return file.bom + file.lines.join(newline);
}

// The text of one line of the original, to learn its sections and keys.
QString textOf(const QByteArray& raw, int unit, bool shiftJis) {
    if (unit == 2) {
        QString text;
        for (qsizetype i = 0; i + 1 < raw.size(); i += 2)
            text += QChar(ushort(uchar(raw.at(i)) | uchar(raw.at(i + 1)) << 8));
        return text;
    }
    if (!shiftJis)
        return QString::fromUtf8(raw);
    iconv_t cd = iconv_open("UTF-8", "CP932");
    QByteArray input = raw;
    QByteArray output(raw.size() * 3 + 4, '\0');
    char* in = input.data();
    char* out = output.data();
    size_t inLeft = static_cast<size_t>(input.size());
    size_t outLeft = static_cast<size_t>(output.size());
    iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    return QString::fromUtf8(output.constData(), out - output.constData());
}

bool isUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

// What a line of the original is: a section line or a key of a section.
struct LineRole {
    QString section;
    QString key; // empty for a section line
    bool isSection = false;
};

class Mutator {
public:
    Mutator(const Lines& original, const QList<LineRole>& roles, quint32 seed)
        : m_file(original), m_roles(roles), m_random(seed) {
        for (qsizetype i = 0; i < original.lines.size(); ++i)
            m_origin << i;
    }

    // Applies one to four damages; a doubled section comes first, so that a
    // later damage to its copy counts as damage to the keys it copies.
    void damage() {
        if (m_random.bounded(3) == 0)
            doubleSection();
        const int count = 1 + int(m_random.bounded(4));
        for (int i = 0; i < count; ++i) {
            switch (m_random.bounded(5)) {
            case 0:
                cutLine();
                break;
            case 1:
                dropLine();
                break;
            case 2:
                dropBracket();
                break;
            case 3:
                insertGarbageLine();
                break;
            default:
                insertBytes();
                break;
            }
        }
    }

    const Lines& file() const { return m_file; }
    bool untouched(const LineRole& role) const {
        return !m_sections.contains(role.section) &&
               !m_keys.contains(role.section + '\x1f' + role.key);
    }
    QString description() const { return m_done.join(QStringLiteral(", ")); }

private:
    qsizetype pickLine() { return qsizetype(m_random.bounded(quint32(m_file.lines.size()))); }

    // A position between two characters of line.
    qsizetype pickPosition(qsizetype line) {
        const qsizetype units = m_file.lines.at(line).size() / m_file.unit;
        return qsizetype(m_random.bounded(quint32(units + 1))) * m_file.unit;
    }

    void touch(qsizetype line) {
        const qsizetype origin = m_origin.at(line);
        if (origin < 0)
            return;
        const LineRole& role = m_roles.at(origin);
        if (role.isSection)
            m_sections.insert(role.section);
        else if (!role.key.isEmpty())
            m_keys.insert(role.section + '\x1f' + role.key);
    }

    // Bytes that never form a section line, a line end or a byte-order mark
    // at the start of the file.
    QByteArray garbage() {
        QByteArray bytes;
        if (m_file.unit == 1) {
            static const char pool[] = {'\0',   '\xFF', '\xFE', '\x81', '\xE9', '\x80', '\xA0',
                                        '\xE3', '\x82', 'a',    ' ',    '=',    ';',    '[',
                                        '\r',   '\t',   '\x1A', '\xEF', '\xBB', '\x9F'};
            const bool longRun = m_random.bounded(25) == 0;
            const int length = longRun ? 200000 : 1 + int(m_random.bounded(60));
            for (int i = 0; i < length; ++i)
                bytes += longRun && i % 97 ? 'x' : pool[m_random.bounded(int(sizeof pool))];
        } else {
            static const ushort pool[] = {0x0000, 0xD800, 0xDC00, 0xFFFF, 0xFEFF, 'a',
                                          ' ',    '=',    ';',    '[',    0x3042, '\r'};
            const int length = 1 + int(m_random.bounded(40));
            for (int i = 0; i < length; ++i) {
                const ushort unit = pool[m_random.bounded(int(sizeof pool / sizeof *pool))];
                bytes += char(unit & 0xFF);
                bytes += char(unit >> 8);
            }
        }
        return bytes;
    }

    QByteArray safeAtStart(qsizetype line, qsizetype position, QByteArray bytes) {
        if (line == 0 && position == 0 && m_file.unit == 1)
            bytes.prepend('a');
        return bytes;
    }

    void cutLine() {
        const qsizetype line = pickLine();
        touch(line);
        m_file.lines[line].truncate(pickPosition(line));
        m_done << QStringLiteral("cut %1").arg(line);
    }

    void dropLine() {
        if (m_file.lines.size() < 2)
            return;
        const qsizetype line = pickLine();
        touch(line);
        m_file.lines.removeAt(line);
        m_origin.removeAt(line);
        m_done << QStringLiteral("drop %1").arg(line);
    }

    QList<qsizetype> sectionLines() const {
        QList<qsizetype> found;
        for (qsizetype i = 0; i < m_file.lines.size(); ++i)
            if (m_origin.at(i) >= 0 && m_roles.at(m_origin.at(i)).isSection)
                found << i;
        return found;
    }

    void dropBracket() {
        const QList<qsizetype> sections = sectionLines();
        if (sections.isEmpty())
            return;
        const qsizetype line = sections.at(m_random.bounded(int(sections.size())));
        touch(line);
        const QByteArray bracket = m_file.unit == 1 ? QByteArray("]") : QByteArray("]\0", 2);
        m_file.lines[line].replace(bracket, QByteArray());
        m_done << QStringLiteral("no ] %1").arg(line);
    }

    void insertGarbageLine() {
        const qsizetype line = qsizetype(m_random.bounded(quint32(m_file.lines.size() + 1)));
        m_file.lines.insert(line, safeAtStart(line, 0, garbage()));
        m_origin.insert(line, -1);
        m_done << QStringLiteral("garbage line %1").arg(line);
    }

    void insertBytes() {
        const qsizetype line = pickLine();
        const qsizetype position = pickPosition(line);
        touch(line);
        m_file.lines[line].insert(position, safeAtStart(line, position, garbage()));
        m_done << QStringLiteral("bytes into %1").arg(line);
    }

    void doubleSection() {
        const QList<qsizetype> sections = sectionLines();
        if (sections.isEmpty())
            return;
        const int chosen = int(m_random.bounded(int(sections.size())));
        const qsizetype first = sections.at(chosen);
        const qsizetype last =
            chosen + 1 < sections.size() ? sections.at(chosen + 1) : m_file.lines.size();
        // The file's last line may be the empty text after its final line end.
        const bool endsEmpty = m_file.lines.constLast().isEmpty();
        const qsizetype at = endsEmpty ? m_file.lines.size() - 1 : m_file.lines.size();
        for (qsizetype i = first; i < last; ++i) {
            if (endsEmpty && i == m_file.lines.size() - 1)
                break;
            m_file.lines.insert(at + (i - first), m_file.lines.at(i));
            m_origin.insert(at + (i - first), m_origin.at(i));
        }
        m_done << QStringLiteral("double section at %1").arg(first);
    }

    Lines m_file;
    QList<qsizetype> m_origin; // the original line of each line, -1 for garbage
    const QList<LineRole>& m_roles;
    QRandomGenerator m_random;
    QSet<QString> m_sections;
    QSet<QString> m_keys;
    QStringList m_done;
};

} // namespace

class TestIniFuzz : public QObject {
    Q_OBJECT
private slots:
    void damagedCopies_data();
    void damagedCopies();
};

void TestIniFuzz::damagedCopies_data() {
    QTest::addColumn<QString>("original");
    QTest::addColumn<bool>("shiftJis");
    const QString data = testsupport::sourceDir() + QStringLiteral("/tests/platform/data/");
    QTest::newRow("sample, utf-8")
        << testsupport::sampleDir() + QStringLiteral("/quenlow_sync.ini") << false;
    QTest::newRow("shift_jis, crlf") << data + QStringLiteral("quenlow_sync_shift_jis.ini") << true;
    QTest::newRow("utf-16le, crlf") << data + QStringLiteral("quenlow_sync_utf16.ini") << false;
}

void TestIniFuzz::damagedCopies() {
    QFETCH(QString, original);
    QFETCH(bool, shiftJis);
    const QByteArray originalBytes = readAll(original);
    QVERIFY(!originalBytes.isEmpty());
    const Lines originalLines = splitLines(originalBytes);

    // The sections and keys of the original, with the values they read.
    QList<LineRole> roles;
    QString section;
    for (const QByteArray& raw : originalLines.lines) {
        const QString text = textOf(raw, originalLines.unit, shiftJis).trimmed();
        LineRole role;
        if (text.startsWith(QLatin1Char('[')) && text.contains(QLatin1Char(']'))) {
            section = text.mid(1, text.indexOf(QLatin1Char(']')) - 1);
            role.isSection = true;
        } else if (text.contains(QLatin1Char('='))) {
            role.key = text.left(text.indexOf(QLatin1Char('='))).trimmed();
        }
        role.section = section;
        roles << role;
    }
    testsupport::TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("quenlow_sync.ini"));
    QVERIFY(writeAll(path, originalBytes));
    QHash<QString, QString> values;
    int keyCount = 0;
    for (const LineRole& role : roles) {
        if (role.key.isEmpty())
            continue;
        ++keyCount;
        values.insert(role.section + '\x1f' + role.key,
                      platform::TIniFile(path).ReadString(role.section, role.key, QString()));
    }
    QVERIFY(keyCount > 30);
    QCOMPARE(values.value(work + '\x1f' + QStringLiteral("航空写真自動表示１：縮尺")),
             QStringLiteral("10000"));

    for (quint32 seed = 1; seed <= 60; ++seed) {
        Mutator mutator(originalLines, roles, seed);
        mutator.damage();
        const QByteArray damaged = joinLines(mutator.file());
        QVERIFY(writeAll(path, damaged));
        const QString what = QStringLiteral("seed %1: %2").arg(seed).arg(mutator.description());
        const QByteArray whatText = what.toUtf8();

        auto checkValues = [&] {
            const platform::TIniFile ini(path);
            for (const LineRole& role : roles) {
                if (role.key.isEmpty() || !mutator.untouched(role))
                    continue;
                const QString read =
                    ini.ReadString(role.section, role.key, QStringLiteral("(なし)"));
                if (read != values.value(role.section + '\x1f' + role.key))
                    return QStringLiteral("%1 reads %2").arg(role.key, read);
            }
            return QString();
        };
        QString failure = checkValues();
        QVERIFY2(failure.isEmpty(),
                 qPrintable(what + QStringLiteral(", before saving: ") + failure));

        // Three exits: every key is read and written back in one update, with
        // one key the file did not have.
        QList<QByteArray> saved;
        int missing = 0;
        for (int round = 0; round < 3; ++round) {
            platform::TIniFile ini(path);
            QList<QString> read;
            for (const LineRole& role : roles)
                if (!role.key.isEmpty())
                    read << ini.ReadString(role.section, role.key, QStringLiteral("既定値"));
            if (round == 0)
                missing = int(read.count(QStringLiteral("既定値")));
            ini.BeginUpdate();
            qsizetype i = 0;
            for (const LineRole& role : roles)
                if (!role.key.isEmpty())
                    ini.WriteString(role.section, role.key, read.at(i++));
            ini.WriteString(work, QStringLiteral("追加キー"), QStringLiteral("追加値"));
            ini.EndUpdate();
            saved << readAll(path);
            failure = checkValues();
            QVERIFY2(failure.isEmpty(),
                     qPrintable(what + QStringLiteral(", after a save: ") + failure));
        }
        QVERIFY2(saved.at(1) == saved.at(0) && saved.at(2) == saved.at(0), whatText.constData());

        // Nothing lost, nothing copied: the damaged file's lines are all
        // there in their order, and the only new lines are the keys it
        // lacked, a section line and an empty line or two.
        QList<QByteArray> before = mutator.file().lines;
        const QList<QByteArray> after = splitLines(saved.at(0)).lines;
        // A Shift_JIS file is rewritten in UTF-8 at its first save.
        const bool convertedFromShiftJis = shiftJis && isUtf8(saved.at(0)) && !isUtf8(damaged);
        if (convertedFromShiftJis)
            for (QByteArray& line : before)
                line = textOf(line, 1, true).toUtf8();
        QVERIFY2(keptInOrder(before, after), whatText.constData());
        QVERIFY2(after.size() <= before.size() + missing + 5, whatText.constData());
    }
}

QTEST_MAIN(TestIniFuzz)
#include "test_ini_fuzz.moc"
