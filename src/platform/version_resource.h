#pragma once

// The program's version table: a small block of key/value texts that the build
// places in an ELF section of its own, where Windows keeps a version resource.
// The byte layout is described in docs/version-table-format.md; this header
// holds both the compile-time writer (used by the program's generated
// version_table.cpp) and the reader.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

namespace versiontable {

// Name of the ELF section that carries the table.
inline constexpr char kSectionName[] = ".quenlow_version";
// First four bytes of a table.
inline constexpr std::array<unsigned char, 4> kMagic = {'Q', 'V', 'R', 'T'};
// Layout version written in the header; the reader accepts only this one.
inline constexpr std::uint16_t kFormatVersion = 1;
// Record types.
inline constexpr std::uint16_t kRecordTranslation = 1;
inline constexpr std::uint16_t kRecordStringTable = 2;
// Sizes in bytes of the fixed parts.
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kRecordHeaderSize = 8;
inline constexpr std::size_t kBlockNameSize = 8;

// One string of a table: an ASCII key and its UTF-8 value, each at most
// 65535 bytes (a longer one stops the build).
struct StringEntry {
    std::string_view key;
    std::string_view value;
};

// Bytes of a table holding one translation entry (when withTranslation) and
// one string table with the given entries.
constexpr std::size_t tableSize(std::span<const StringEntry> entries, bool withTranslation) {
    std::size_t size = kHeaderSize;
    if (withTranslation)
        size += kRecordHeaderSize + 4;
    size += kRecordHeaderSize + kBlockNameSize + 2;
    for (const StringEntry& entry : entries)
        size += 4 + entry.key.size() + entry.value.size();
    return size;
}

namespace detail {

template <std::size_t N> struct Writer {
    std::array<unsigned char, N> bytes{};
    std::size_t pos = 0;

    constexpr void u8(unsigned value) { bytes[pos++] = static_cast<unsigned char>(value & 0xFF); }
    constexpr void u16(std::size_t value) {
        if (value > 0xFFFF)
            throw "version table: value does not fit in 16 bits";
        u8(static_cast<unsigned>(value));
        u8(static_cast<unsigned>(value >> 8));
    }
    constexpr void u32(std::size_t value) {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }
    constexpr void text(std::string_view value) {
        for (char c : value)
            u8(static_cast<unsigned char>(c));
    }
};

constexpr char hexDigit(unsigned value) {
    return static_cast<char>(value < 10 ? '0' + value : 'A' + (value - 10));
}

} // namespace detail

// The table bytes: header, the translation record (language, code page) when
// withTranslation, and one string table whose block name is the language and
// code page as eight upper-case hex digits. N must be tableSize(entries,
// withTranslation); a mismatch stops the build.
template <std::size_t N>
constexpr std::array<unsigned char, N> buildTable(std::uint16_t language, std::uint16_t codePage,
                                                  std::span<const StringEntry> entries,
                                                  bool withTranslation) {
    if (N != tableSize(entries, withTranslation))
        throw "version table: size mismatch";
    detail::Writer<N> w;
    for (unsigned char c : kMagic)
        w.u8(c);
    w.u16(kFormatVersion);
    w.u16(withTranslation ? 2 : 1);
    w.u32(N);
    if (withTranslation) {
        w.u16(kRecordTranslation);
        w.u16(0);
        w.u32(4);
        w.u16(language);
        w.u16(codePage);
    }
    std::size_t payload = kBlockNameSize + 2;
    for (const StringEntry& entry : entries)
        payload += 4 + entry.key.size() + entry.value.size();
    w.u16(kRecordStringTable);
    w.u16(0);
    w.u32(payload);
    for (int shift = 12; shift >= 0; shift -= 4)
        w.u8(static_cast<unsigned char>(detail::hexDigit((language >> shift) & 0xF)));
    for (int shift = 12; shift >= 0; shift -= 4)
        w.u8(static_cast<unsigned char>(detail::hexDigit((codePage >> shift) & 0xF)));
    w.u16(entries.size());
    for (const StringEntry& entry : entries) {
        w.u16(entry.key.size());
        w.u16(entry.value.size());
        w.text(entry.key);
        w.text(entry.value);
    }
    return w.bytes;
}

} // namespace versiontable

// The contents of a version table.
struct VersionResource {
    // Translation entries in stored order: low 16 bits the language
    // identifier, high 16 bits the code page. Empty when the table has none
    // or could not be understood.
    QList<std::uint32_t> translations;
    // String tables: block name (eight upper-case hex digits, language then
    // code page) -> key -> value.
    QHash<QString, QHash<QString, QString>> blocks;

    // The value of key in the block; empty when either is absent.
    QString value(const QString& block, const QString& key) const;
};

// The bytes of the named section of a 64-bit little-endian ELF file, or
// nothing when the file is missing, unreadable, not such an ELF file, has no
// such section, or the section lies outside the file or exceeds maxSize bytes.
// Every offset read from the file is bounds-checked: a truncated or hostile
// file gives nothing, never a crash.
std::optional<QByteArray> readElfSection(const QString& fileName, QByteArrayView sectionName,
                                         qint64 maxSize);

// Parses table bytes (trailing bytes after the stated table length are
// ignored). A table that is malformed anywhere gives an empty result, so no
// value of a damaged table is ever trusted.
VersionResource parseVersionTable(QByteArrayView bytes);

// The version table of an ELF file, or nothing when the file has none (also
// when it is missing, unreadable or not an ELF file).
std::optional<VersionResource> readVersionResource(const QString& fileName);

} // namespace platform
