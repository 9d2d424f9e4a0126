/*
 * Reads the version table from a program file in two stages. readElfSection walks the 64-bit
 * little-endian ELF header and section-header table to find a section by name. parseVersionTable
 * then decodes that section's bytes into a VersionResource, using the bounds-checking Cursor and
 * parseRecords. Every read from the file goes through readAt, which rejects ranges outside the
 * file, and sizes taken from the file are capped before anything is allocated. readVersionResource
 * joins the two stages using the fixed section name.
 */
#include "platform/version_resource.h"

#include <QFile>

#include <limits>

namespace platform {
namespace {

// Limits that keep a hostile file from making us allocate much: real program
// files have a few dozen sections and a section-name table of a few hundred
// bytes.
constexpr quint64 kMaxSectionHeaderBytes = 8 * 1024 * 1024;
constexpr quint64 kMaxNameTableBytes = 1024 * 1024;
// A version table has twelve short texts; anything larger is not ours.
constexpr qint64 kMaxVersionTableBytes = 1024 * 1024;

// These are the sizes of the ELF64 file header and of one ELF64 section header. Only fields within
// these 64 bytes are read, so a larger entry size stated by the file is accepted and used as the
// stride.
constexpr quint64 kElfHeaderSize = 64;
constexpr quint64 kSectionHeaderSize = 64;
// A section of this type (SHT_NOBITS in the ELF standard) takes no room in the file, so its offset
// and size name no bytes to read.
constexpr quint32 kSectionTypeNoBits = 8;
// This marker in the header's name-table index means the real index is held in the link field of
// section header 0.
constexpr quint16 kExtendedSectionIndex = 0xFFFF;

// Little-endian reads from a byte view; the caller has checked the bounds.
quint16 le16(QByteArrayView bytes, qsizetype at) {
    // Each byte is cast to quint8 first so a char above 0x7F is not sign-extended into the upper
    // bits; for example, bytes 34 12 give 0x1234.
    return static_cast<quint16>(static_cast<quint8>(bytes[at]) |
                                (static_cast<quint8>(bytes[at + 1]) << 8));
}
quint32 le32(QByteArrayView bytes, qsizetype at) {
    return le16(bytes, at) | (static_cast<quint32>(le16(bytes, at + 2)) << 16);
}
quint64 le64(QByteArrayView bytes, qsizetype at) {
    return le32(bytes, at) | (static_cast<quint64>(le32(bytes, at + 4)) << 32);
}

// size bytes at offset, or nothing when they are not all inside the file.
std::optional<QByteArray> readAt(QFile& file, quint64 offset, quint64 size) {
    // The check is written as size > fileSize - offset, not offset + size > fileSize, so a huge
    // offset and size cannot wrap around. The subtraction cannot underflow because offset <=
    // fileSize is tested first.
    const quint64 fileSize = static_cast<quint64>(file.size());
    if (offset > fileSize || size > fileSize - offset ||
        size > static_cast<quint64>(std::numeric_limits<qsizetype>::max()))
        return std::nullopt;
    if (!file.seek(static_cast<qint64>(offset)))
        return std::nullopt;
    QByteArray bytes = file.read(static_cast<qint64>(size));
    // A short read counts as failure instead of returning fewer bytes.
    if (static_cast<quint64>(bytes.size()) != size)
        return std::nullopt;
    return bytes;
}

struct SectionHeader {
    quint32 name = 0;
    quint32 type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    quint32 link = 0;
};

// table must hold 64 bytes from at onward. Offsets 0, 4, 24, 32 and 40 are the ELF64 sh_name,
// sh_type, sh_offset, sh_size and sh_link fields.
SectionHeader sectionHeaderAt(QByteArrayView table, qsizetype at) {
    SectionHeader header;
    header.name = le32(table, at);
    header.type = le32(table, at + 4);
    header.offset = le64(table, at + 24);
    header.size = le64(table, at + 32);
    header.link = le32(table, at + 40);
    return header;
}

// Sequential reader over table bytes that fails once instead of overrunning.
class Cursor {
public:
    explicit Cursor(QByteArrayView bytes) : m_bytes(bytes) {}

    bool ok() const { return m_ok; }
    // This returns zero once the cursor has failed, so loops driven by remaining() stop after the
    // first overrun.
    qsizetype remaining() const { return m_ok ? m_bytes.size() - m_pos : 0; }

    // After a failure, every read returns 0 or an empty view. Callers can therefore check ok()
    // once after a group of reads.
    quint16 u16() { return take(2) ? le16(m_bytes, m_pos - 2) : 0; }
    quint32 u32() { return take(4) ? le32(m_bytes, m_pos - 4) : 0; }
    QByteArrayView bytes(qsizetype size) {
        return take(size) ? m_bytes.sliced(m_pos - size, size) : QByteArrayView();
    }

private:
    bool take(qsizetype size) {
        // Comparing against m_bytes.size() - m_pos avoids overflow in m_pos + size, and a negative
        // size also fails. Failure is sticky: every later read fails too.
        if (!m_ok || size < 0 || size > m_bytes.size() - m_pos) {
            m_ok = false;
            return false;
        }
        m_pos += size;
        return true;
    }

    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

bool isHexBlockName(QByteArrayView name) {
    for (char c : name) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex)
            return false;
    }
    return true;
}

// Fills resource from the records; false when any record is malformed.
bool parseRecords(Cursor& cursor, int recordCount, VersionResource& resource) {
    for (int i = 0; i < recordCount; ++i) {
        // Each record is a type, a reserved u16 and a u32 payload size, followed by the payload.
        // The outer cursor steps over the whole payload whatever the type, which is how unknown
        // record types are skipped.
        const quint16 type = cursor.u16();
        cursor.u16(); // reserved
        const quint32 payloadSize = cursor.u32();
        if (!cursor.ok() || payloadSize > static_cast<quint64>(cursor.remaining()))
            return false;
        Cursor payload(cursor.bytes(static_cast<qsizetype>(payloadSize)));
        if (type == versiontable::kRecordTranslation) {
            // Each translation is one u32, so a payload of 8 bytes gives two entries. A size that
            // is not a multiple of 4 is rejected.
            if (payloadSize % 4 != 0)
                return false;
            while (payload.remaining() > 0)
                resource.translations.append(payload.u32());
        } else if (type == versiontable::kRecordStringTable) {
            const QByteArrayView blockName = payload.bytes(versiontable::kBlockNameSize);
            const quint16 entryCount = payload.u16();
            if (!payload.ok() || !isHexBlockName(blockName))
                return false;
            // Names are upper-cased, so lower-case hex digits map to the same key as upper-case
            // ones. A second record with the same name adds to the same block, and a repeated key
            // keeps its last value.
            QHash<QString, QString>& block =
                resource.blocks[QString::fromLatin1(blockName).toUpper()];
            for (int e = 0; e < entryCount; ++e) {
                const quint16 keySize = payload.u16();
                const quint16 valueSize = payload.u16();
                const QByteArrayView key = payload.bytes(keySize);
                const QByteArrayView value = payload.bytes(valueSize);
                if (!payload.ok())
                    return false;
                block.insert(QString::fromUtf8(key), QString::fromUtf8(value));
            }
            // Bytes left over after the counted entries mean the payload size and the entry count
            // disagree.
            if (payload.remaining() != 0)
                return false;
        }
        // Records of other types come from a later layout and are skipped.
    }
    return true;
}

} // namespace

QString VersionResource::value(const QString& block, const QString& key) const {
    const auto found = blocks.constFind(block);
    return found == blocks.constEnd() ? QString() : found->value(key);
}

std::optional<QByteArray> readElfSection(const QString& fileName, QByteArrayView sectionName,
                                         qint64 maxSize) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;

    const std::optional<QByteArray> header = readAt(file, 0, kElfHeaderSize);
    if (!header || !header->startsWith("\x7f"
                                       "ELF"))
        return std::nullopt;
    constexpr char kClass64 = 2;
    constexpr char kLittleEndian = 1;
    // Byte 4 is the ELF class and byte 5 the data encoding; the le* reads below assume exactly
    // this layout.
    if (header->at(4) != kClass64 || header->at(5) != kLittleEndian)
        return std::nullopt;

    // These are ELF64 header fields: the section-header table offset, the entry size, the entry
    // count and the name-table index.
    const quint64 tableOffset = le64(*header, 0x28);
    const quint16 entrySize = le16(*header, 0x3A);
    quint64 sectionCount = le16(*header, 0x3C);
    quint32 nameTableIndex = le16(*header, 0x3E);
    if (tableOffset == 0 || entrySize < kSectionHeaderSize)
        return std::nullopt;

    // Files with very many sections keep the real count and the index of the
    // section-name table in the first section header.
    if (sectionCount == 0 || nameTableIndex == kExtendedSectionIndex) {
        // Only header 0 is read here, because the real section count is not known yet.
        const std::optional<QByteArray> first = readAt(file, tableOffset, kSectionHeaderSize);
        if (!first)
            return std::nullopt;
        const SectionHeader zero = sectionHeaderAt(*first, 0);
        if (sectionCount == 0)
            sectionCount = zero.size;
        if (nameTableIndex == kExtendedSectionIndex)
            nameTableIndex = zero.link;
    }
    // Dividing rather than multiplying keeps sectionCount * entrySize from overflowing; with an
    // entrySize of 64, the cap allows 131072 sections. Because nameTableIndex < sectionCount, the
    // name header lies inside table.
    if (sectionCount == 0 || nameTableIndex >= sectionCount ||
        sectionCount > kMaxSectionHeaderBytes / entrySize)
        return std::nullopt;

    const std::optional<QByteArray> table = readAt(file, tableOffset, sectionCount * entrySize);
    if (!table)
        return std::nullopt;
    const SectionHeader nameHeader =
        sectionHeaderAt(*table, static_cast<qsizetype>(nameTableIndex * entrySize));
    if (nameHeader.type == kSectionTypeNoBits || nameHeader.size > kMaxNameTableBytes)
        return std::nullopt;
    const std::optional<QByteArray> names = readAt(file, nameHeader.offset, nameHeader.size);
    if (!names)
        return std::nullopt;

    for (quint64 i = 0; i < sectionCount; ++i) {
        const SectionHeader section =
            sectionHeaderAt(*table, static_cast<qsizetype>(i * entrySize));
        // A header whose name offset lies outside the name table, or whose name has no terminating
        // zero, is skipped rather than failing the search.
        if (section.name >= static_cast<quint64>(names->size()))
            continue;
        const qsizetype nameEnd = names->indexOf('\0', section.name);
        if (nameEnd < 0)
            continue;
        const QByteArrayView name =
            QByteArrayView(*names).sliced(section.name, nameEnd - section.name);
        // The first section with a matching name decides the result. If it is empty-typed or too
        // large, nothing is returned, even when a later section has the same name.
        if (name != sectionName)
            continue;
        if (section.type == kSectionTypeNoBits || section.size > static_cast<quint64>(maxSize))
            return std::nullopt;
        return readAt(file, section.offset, section.size);
    }
    return std::nullopt;
}

VersionResource parseVersionTable(QByteArrayView bytes) {
    Cursor cursor(bytes);
    const QByteArrayView magic = cursor.bytes(4);
    const quint16 formatVersion = cursor.u16();
    const quint16 recordCount = cursor.u16();
    const quint32 tableLength = cursor.u32();
    // Checking tableLength against bytes.size() keeps the sliced call below inside bytes.
    if (!cursor.ok() ||
        magic != QByteArrayView(versiontable::kMagic.data(), versiontable::kMagic.size()) ||
        formatVersion != versiontable::kFormatVersion || tableLength < versiontable::kHeaderSize ||
        tableLength > static_cast<quint64>(bytes.size()))
        return {};

    // The linker may pad the section; only the stated length is the table.
    Cursor records(
        bytes.sliced(versiontable::kHeaderSize, tableLength - versiontable::kHeaderSize));
    VersionResource resource;
    // Requiring remaining() to be zero rejects a table whose stated length holds bytes beyond its
    // counted records.
    if (!parseRecords(records, recordCount, resource) || records.remaining() != 0)
        return {};
    return resource;
}

std::optional<VersionResource> readVersionResource(const QString& fileName) {
    const std::optional<QByteArray> section =
        readElfSection(fileName, QByteArrayView(versiontable::kSectionName), kMaxVersionTableBytes);
    if (!section)
        return std::nullopt;
    // A section that is found but malformed gives an empty VersionResource, not nothing.
    return parseVersionTable(*section);
}

} // namespace platform
