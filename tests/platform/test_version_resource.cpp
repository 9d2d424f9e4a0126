/*
 * Tests that a version table stored in an ELF section is read from the program's own binary and
 * from fixtures, and rejected everywhere else. Fixtures start from a table built at compile time
 * by vt::buildTable; makeElf wraps it in a minimal 64-bit little-endian ELF file, and tests damage
 * bytes at known offsets with put16, put32 and put64 before writeFile stores them in the temporary
 * folder that init recreates. readVersionResource takes a path and gives no result for files
 * without the section; parseVersionTable takes raw bytes and gives an empty VersionResource when
 * the table is damaged.
 */
#include "platform/version_resource.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

using platform::VersionResource;
namespace vt = platform::versiontable;

namespace {

// The last value is non-ASCII, so readsFixtureTable also checks how value texts are decoded.
constexpr vt::StringEntry kEntries[] = {
    {"FileVersion", "2.3.4.5"},
    {"InternalName", "https://example.invalid/update.zip"},
    {"CompanyName", "クエンロウ"},
};
// The size is computed at compile time so it can be the template argument of buildTable; both
// calls get the same trailing flag so the size matches the table built.
constexpr std::size_t kSize = vt::tableSize(kEntries, true);
// The two codes form the block key and translation word seen in the tests: 0x0411 and 0x04B0 give
// the block "041104B0" and the translation 0x04B00411, the second code in the high half.
constexpr auto kTable = vt::buildTable<kSize>(0x0411, 0x04B0, kEntries, true);

// Each call returns a fresh copy, so every test can damage its own bytes.
QByteArray validTable() {
    return QByteArray(reinterpret_cast<const char*>(kTable.data()), kTable.size());
}

// Writes little-endian into bytes that must already exist; it never grows the array, so at + 1
// must be a valid index.
void put16(QByteArray& bytes, qsizetype at, quint16 value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}
// Low half first, so put32(b, 0, 0x12345678) writes 78 56 34 12.
void put32(QByteArray& bytes, qsizetype at, quint32 value) {
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}
void put64(QByteArray& bytes, qsizetype at, quint64 value) {
    put32(bytes, at, value & 0xFFFFFFFF);
    put32(bytes, at + 4, value >> 32);
}

// One section handed to makeElf: its name and its contents.
struct FixtureSection {
    QByteArray name;
    QByteArray data;
};

// Offsets of the parts of a fixture ELF file, for tests that damage them.
struct ElfLayout {
    qsizetype sectionTable = 0; // offset of the section header table
    int sectionCount = 0;       // null section included
};

// A minimal 64-bit little-endian ELF file: header, section contents, the
// section-name table (last section) and the section header table.
QByteArray makeElf(const QList<FixtureSection>& sections, ElfLayout* layout = nullptr) {
    QByteArray file(64, '\0');
    // The literal is split because "\x7fELF" would read E and F as further hex digits of the
    // escape.
    file.replace(0, 4,
                 "\x7f"
                 "ELF");
    file[4] = 2; // 64-bit
    file[5] = 1; // little endian
    file[6] = 1; // version

    // A leading zero byte lets name offset 0 mean the empty name of the null section.
    QByteArray names(1, '\0');
    // Header fields are gathered first because the header table's own offset is only known once
    // all contents are appended.
    struct Placed {
        quint32 name;
        quint64 offset;
        quint64 size;
        quint32 type;
    };
    QList<Placed> placed;
    for (const FixtureSection& section : sections) {
        // Type 1 is the ELF type for plain program data; the name offset is the name table's size
        // and the contents offset the file's size, both taken before appending.
        placed.append({static_cast<quint32>(names.size()), static_cast<quint64>(file.size()),
                       static_cast<quint64>(section.data.size()), 1});
        names += section.name + '\0';
        file += section.data;
    }
    // The name table names itself, so its own name offset is taken before its name is added.
    const quint32 namesName = static_cast<quint32>(names.size());
    names += QByteArray(".shstrtab") + '\0';
    placed.append(
        {namesName, static_cast<quint64>(file.size()), static_cast<quint64>(names.size()), 3});
    file += names;

    // The header table comes after all contents, at the very end, so any shortened file loses at
    // least part of it.
    const qsizetype tableOffset = file.size();
    file += QByteArray(64, '\0'); // null section
    for (const Placed& p : placed) {
        QByteArray header(64, '\0');
        // Standard 64-bit section header offsets: name at 0, type at 4, file offset at 24, size at
        // 32.
        put32(header, 0, p.name);
        put32(header, 4, p.type);
        put64(header, 24, p.offset);
        put64(header, 32, p.size);
        file += header;
    }
    // Count includes the null section; for elfWithTable it is 4 (null, .text, the version section,
    // .shstrtab), so the name-table index written below is 3.
    const int count = static_cast<int>(placed.size()) + 1;
    // Header fields: section header table offset at 0x28, entry size at 0x3A, entry count at 0x3C,
    // name-table index at 0x3E, which is last because the name table was appended last.
    put64(file, 0x28, static_cast<quint64>(tableOffset));
    put16(file, 0x3A, 64);
    put16(file, 0x3C, static_cast<quint16>(count));
    put16(file, 0x3E, static_cast<quint16>(count - 1));
    if (layout)
        *layout = {tableOffset, count};
    return file;
}

// The version section lands at index 2, the tableIndex used by the hostile-header rows.
QByteArray elfWithTable(ElfLayout* layout = nullptr) {
    return makeElf({{".text", QByteArray(16, '\x90')}, {vt::kSectionName, validTable()}}, layout);
}

// Offset of field `at` of section header `index`.
qsizetype headerField(const ElfLayout& layout, int index, qsizetype at) {
    // For example, the size field of section 3 lies at sectionTable + 192 + 32.
    return layout.sectionTable + index * 64 + at;
}

// A table rejected whole leaves both lists empty.
bool isEmpty(const VersionResource& resource) {
    return resource.translations.isEmpty() && resource.blocks.isEmpty();
}

} // namespace

class TestVersionResource : public QObject {
    Q_OBJECT
private slots:
    void init();
    void readsProgramTable();
    void readsFixtureTable();
    void filesWithoutTableGiveNothing_data();
    void filesWithoutTableGiveNothing();
    void hostileHeadersGiveNothing_data();
    void hostileHeadersGiveNothing();
    void extendedSectionNumbering();
    void everyTruncationOfFixtureIsSafe();
    void truncatedProgramFileIsSafe();
    void damagedTablesAreRejectedWhole_data();
    void damagedTablesAreRejectedWhole();
    void paddingAndUnknownRecordsAreTolerated();
    void randomDamageNeverCrashes();

private:
    // Aborts the whole run through qFatal if the fixture cannot be written completely.
    QString writeFile(const QString& name, const QByteArray& bytes);
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QtTest calls init before each test function, once per data row, so replacing the pointer removes
// the previous folder and each row writes into a new one.
void TestVersionResource::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestVersionResource::writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// The path and version come from build macros; the binary is expected to hold one translation and
// twelve strings in its block.
void TestVersionResource::readsProgramTable() {
    const auto resource = platform::readVersionResource(QStringLiteral(QUENLOW_SYNC_PATH));
    QVERIFY(resource);
    QCOMPARE(resource->translations, QList<std::uint32_t>{0x04B00411u});
    QCOMPARE(resource->value("041104B0", "FileVersion"), QStringLiteral(QUENLOW_FILE_VERSION));
    QCOMPARE(resource->value("041104B0", "ProductName"), QStringLiteral("GIS Quenlow Synchronize"));
    QCOMPARE(resource->blocks.value("041104B0").size(), 12);
}

// A missing key and a missing block both give a null QString.
void TestVersionResource::readsFixtureTable() {
    const auto resource = platform::readVersionResource(writeFile("ok", elfWithTable()));
    QVERIFY(resource);
    QCOMPARE(resource->translations, QList<std::uint32_t>{0x04B00411u});
    QCOMPARE(resource->value("041104B0", "FileVersion"), QStringLiteral("2.3.4.5"));
    QCOMPARE(resource->value("041104B0", "CompanyName"), QStringLiteral("クエンロウ"));
    QCOMPARE(resource->value("041104B0", "Comments"), QString());
    QCOMPARE(resource->value("040904E4", "FileVersion"), QString());
}

// The system shell row ignores its bytes and reads a system program that lacks the section; the
// endian and class rows change one identification byte of an otherwise valid fixture, and the last
// row checks that the section name must match exactly.
void TestVersionResource::filesWithoutTableGiveNothing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("useSystemShell");
    QTest::newRow("system shell") << QByteArray() << true;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("text file") << QByteArray("FileVersion=1.0.0.0\n") << false;
    QTest::newRow("ELF magic only") << QByteArray("\x7f"
                                                  "ELF")
                                    << false;
    QTest::newRow("ELF without the section")
        << makeElf({{".text", QByteArray(8, '\0')}, {".data", QByteArray(4, '\1')}}) << false;
    QByteArray bigEndian = elfWithTable();
    bigEndian[5] = 2;
    QTest::newRow("big endian") << bigEndian << false;
    QByteArray class32 = elfWithTable();
    class32[4] = 1;
    QTest::newRow("32-bit class") << class32 << false;
    QTest::newRow("similar section name")
        << makeElf({{QByteArray(vt::kSectionName) + "x", validTable()}}) << false;
}

// Every row also checks a missing file, an empty path and a folder.
void TestVersionResource::filesWithoutTableGiveNothing() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, useSystemShell);
    const QString path = useSystemShell ? QStringLiteral("/bin/sh") : writeFile("f", bytes);
    QVERIFY(!platform::readVersionResource(path));
    QVERIFY(!platform::readVersionResource(m_dir->filePath("missing")));
    QVERIFY(!platform::readVersionResource(QString()));
    QVERIFY(!platform::readVersionResource(m_dir->path())); // a folder
}

void TestVersionResource::hostileHeadersGiveNothing_data() {
    QTest::addColumn<QByteArray>("bytes");
    ElfLayout l;
    const QByteArray good = elfWithTable(&l);
    const int tableIndex = 2; // null, .text, our section, .shstrtab
    auto damaged = [&](auto change) {
        QByteArray bytes = good;
        change(bytes);
        return bytes;
    };
    QTest::newRow("header table beyond the end")
        << damaged([&](QByteArray& b) { put64(b, 0x28, 1u << 30); });
    QTest::newRow("header table offset overflows")
        << damaged([&](QByteArray& b) { put64(b, 0x28, ~quint64(0) - 10); });
    // 40 is smaller than the 64-byte header each entry must hold.
    QTest::newRow("entry size too small") << damaged([&](QByteArray& b) { put16(b, 0x3A, 40); });
    // 0xFF00 entries of 64 bytes run far past the file.
    QTest::newRow("too many sections") << damaged([&](QByteArray& b) { put16(b, 0x3C, 0xFF00); });
    // Index 9 is beyond the four sections present.
    QTest::newRow("name table index out of range")
        << damaged([&](QByteArray& b) { put16(b, 0x3E, 9); });
    QTest::newRow("name table beyond the end") << damaged(
        [&](QByteArray& b) { put64(b, headerField(l, l.sectionCount - 1, 24), 1u << 31); });
    QTest::newRow("name table huge") << damaged(
        [&](QByteArray& b) { put64(b, headerField(l, l.sectionCount - 1, 32), ~quint64(0)); });
    QTest::newRow("section offset overflows") << damaged(
        [&](QByteArray& b) { put64(b, headerField(l, tableIndex, 24), ~quint64(0) - 4); });
    QTest::newRow("section runs past the end") << damaged([&](QByteArray& b) {
        put64(b, headerField(l, tableIndex, 32), static_cast<quint64>(b.size()));
    });
    QTest::newRow("section larger than any table") << damaged(
        [&](QByteArray& b) { put64(b, headerField(l, tableIndex, 32), quint64(1) << 40); });
    // Type 8 is the ELF type for a section with no contents in the file.
    QTest::newRow("section without contents in the file")
        << damaged([&](QByteArray& b) { put32(b, headerField(l, tableIndex, 4), 8); });
    // Every name offset points past the name table, so no name can be read.
    QTest::newRow("name offsets beyond the name table") << damaged([&](QByteArray& b) {
        for (int i = 0; i < l.sectionCount; ++i)
            put32(b, headerField(l, i, 0), 0x7FFFFFF0);
    });
    // The name table ends four bytes into our section's name, so the name's
    // terminator lies outside it.
    QTest::newRow("name table without terminator") << damaged(
        [&](QByteArray& b) { put64(b, headerField(l, l.sectionCount - 1, 32), 1 + 6 + 4); });
}

void TestVersionResource::hostileHeadersGiveNothing() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!platform::readVersionResource(writeFile("hostile", bytes)));
}

// Uses the ELF extended numbering: a count of 0 moves the real count to the null section's size
// field, and a name-table index of 0xFFFF moves the index to its link field at offset 40.
void TestVersionResource::extendedSectionNumbering() {
    ElfLayout l;
    QByteArray bytes = elfWithTable(&l);
    // Count and name-table index moved into the null section's header.
    put64(bytes, headerField(l, 0, 32), static_cast<quint64>(l.sectionCount));
    put32(bytes, headerField(l, 0, 40), static_cast<quint32>(l.sectionCount - 1));
    put16(bytes, 0x3C, 0);
    put16(bytes, 0x3E, 0xFFFF);
    const auto resource = platform::readVersionResource(writeFile("extended", bytes));
    QVERIFY(resource);
    QCOMPARE(resource->value("041104B0", "FileVersion"), QStringLiteral("2.3.4.5"));
}

// Tries every strict prefix, from the empty file up to one byte short.
void TestVersionResource::everyTruncationOfFixtureIsSafe() {
    const QByteArray full = elfWithTable();
    for (qsizetype length = 0; length < full.size(); ++length) {
        const auto resource = platform::readVersionResource(writeFile("cut", full.first(length)));
        // The section headers sit at the end, so every cut loses the table.
        QVERIFY2(!resource, qPrintable(QString::number(length)));
    }
}

void TestVersionResource::truncatedProgramFileIsSafe() {
    QFile program(QStringLiteral(QUENLOW_SYNC_PATH));
    QVERIFY(program.open(QIODevice::ReadOnly));
    const QByteArray full = program.readAll();
    // Reads the header table offset straight from the binary, which readsProgramTable requires to
    // be a 64-bit little-endian ELF file.
    const qsizetype tableOffset =
        static_cast<qsizetype>(qFromLittleEndian<quint64>(full.constData() + 0x28));
    // Cuts land around the end of the 64-byte header, around the start of the header table and
    // near the end, plus fifteen evenly spaced points.
    QList<qsizetype> cuts = {0,
                             1,
                             63,
                             64,
                             tableOffset - 1,
                             tableOffset,
                             tableOffset + 1,
                             tableOffset + 64,
                             full.size() - 64,
                             full.size() - 1};
    for (int i = 1; i < 16; ++i)
        cuts.append(full.size() * i / 16);
    for (qsizetype cut : cuts) {
        // Guards that each cut is a strict prefix, so the test never writes the whole file.
        QVERIFY(cut >= 0 && cut < full.size());
        QVERIFY2(!platform::readVersionResource(writeFile("program", full.first(cut))),
                 qPrintable(QString::number(cut)));
    }
}

void TestVersionResource::damagedTablesAreRejectedWhole_data() {
    QTest::addColumn<QByteArray>("table");
    const QByteArray good = validTable();
    auto damaged = [&](auto change) {
        QByteArray bytes = good;
        change(bytes);
        return bytes;
    };
    // Record offsets: header 12, translation record 12..24, string table 24...
    QTest::newRow("empty") << QByteArray();
    // Eleven bytes stop one short of the 12-byte header.
    QTest::newRow("header only, cut") << good.first(11);
    QTest::newRow("wrong magic") << damaged([](QByteArray& b) { b[0] = 'X'; });
    // The layout number sits at offset 4; the valid table does not have 2 there.
    QTest::newRow("later layout") << damaged([](QByteArray& b) { put16(b, 4, 2); });
    QTest::newRow("length beyond the bytes")
        << damaged([](QByteArray& b) { put32(b, 8, static_cast<quint32>(b.size() + 1)); });
    // 4 is less than the 12-byte header the length must cover.
    QTest::newRow("length shorter than the header")
        << damaged([](QByteArray& b) { put32(b, 8, 4); });
    QTest::newRow("length cuts a record")
        << damaged([](QByteArray& b) { put32(b, 8, static_cast<quint32>(b.size() - 1)); });
    // The record count at offset 6 is 2 in the valid table: the translation record and the string
    // table.
    QTest::newRow("more records than present") << damaged([](QByteArray& b) { put16(b, 6, 3); });
    QTest::newRow("fewer records than present") << damaged([](QByteArray& b) { put16(b, 6, 1); });
    // The translation record starts at 12 with its payload length at 16.
    QTest::newRow("record payload huge")
        << damaged([](QByteArray& b) { put32(b, 16, 0xFFFFFFF0u); });
    // 3 bytes cannot hold whole 4-byte translation entries.
    QTest::newRow("translation not whole entries")
        << damaged([](QByteArray& b) { put32(b, 16, 3); });
    // Offset 32 is the first character of the block name, just after the string table's 8-byte
    // record header.
    QTest::newRow("block name not hex") << damaged([](QByteArray& b) { b[32] = 'Z'; });
    // After the 8-byte block name, the entry count is at 40 and the first key length at 42.
    QTest::newRow("string entry count too high")
        << damaged([](QByteArray& b) { put16(b, 24 + 8 + 8, 200); });
    QTest::newRow("string key length too high")
        << damaged([](QByteArray& b) { put16(b, 24 + 8 + 10, 0xFFFF); });
}

// A file whose section holds a damaged table still yields a result, which is why it can be
// dereferenced, but that result is empty.
void TestVersionResource::damagedTablesAreRejectedWhole() {
    QFETCH(QByteArray, table);
    QVERIFY(isEmpty(platform::parseVersionTable(table)));
    QVERIFY(isEmpty(*platform::readVersionResource(
        writeFile("damaged", makeElf({{vt::kSectionName, table}})))));
}

void TestVersionResource::paddingAndUnknownRecordsAreTolerated() {
    // Alignment padding after the stated length.
    QByteArray padded = validTable() + QByteArray(8, '\0');
    QCOMPARE(platform::parseVersionTable(padded).value("041104B0", "InternalName"),
             QStringLiteral("https://example.invalid/update.zip"));

    // A record of a type this reader does not know, appended inside the table.
    QByteArray extended = validTable();
    // Record header: type 77 at offset 0, payload length 3 at offset 4, then the payload "abc".
    QByteArray record(8, '\0');
    put16(record, 0, 77);
    put32(record, 4, 3);
    record += "abc";
    extended += record;
    // The record count goes from 2 to 3 and the stated length grows to cover the new record, so
    // the record lies inside the table.
    put16(extended, 6, 3);
    put32(extended, 8, static_cast<quint32>(extended.size()));
    const VersionResource resource = platform::parseVersionTable(extended);
    QCOMPARE(resource.translations.size(), 1);
    QCOMPARE(resource.value("041104B0", "FileVersion"), QStringLiteral("2.3.4.5"));
}

void TestVersionResource::randomDamageNeverCrashes() {
    const QByteArray good = validTable();
    // A fixed seed makes every failing round repeat on each run.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 5000; ++round) {
        QByteArray bytes = good;
        // One to four random bytes get random values; about one round in four is also shortened.
        const int flips = 1 + random.bounded(4);
        for (int i = 0; i < flips; ++i)
            bytes[random.bounded(bytes.size())] = static_cast<char>(random.bounded(256));
        if (random.bounded(4) == 0)
            bytes.truncate(random.bounded(bytes.size()));
        const VersionResource resource = platform::parseVersionTable(bytes);
        // Whatever survives must be self-consistent: values only in hex-named blocks.
        for (auto it = resource.blocks.cbegin(); it != resource.blocks.cend(); ++it)
            QCOMPARE(it.key().size(), 8);
    }
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestVersionResource)
#include "test_version_resource.moc"
