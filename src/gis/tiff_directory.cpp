#include "gis/tiff_directory.h"

#include "gis/photo_source.h"

#include <cstring>

namespace gisphoto {

namespace {

// Byte order of the file and the reads of its numbers.
struct Endian {
    bool little = true;
    unsigned u16(const unsigned char* p) const {
        return little ? unsigned(p[0] | p[1] << 8) : unsigned(p[1] | p[0] << 8);
    }
    uint32_t u32(const unsigned char* p) const {
        return little ? u16(p) | uint32_t(u16(p + 2)) << 16 : u16(p + 2) | uint32_t(u16(p)) << 16;
    }
};

// The first directory's entries (12 bytes each) and the file's byte order;
// false when the file is no classic TIFF or its directory lies past its end.
bool readEntries(VSILFILE* file, uint64_t fileSize, Endian& endian,
                 std::vector<unsigned char>& entries, bool& truncated) {
    truncated = false;
    unsigned char head[8];
    if (VSIFSeekL(file, 0, SEEK_SET) != 0 || VSIFReadL(head, 1, 8, file) != 8)
        return false;
    if (!((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
        return false;
    endian.little = head[0] == 'I';
    if (endian.u16(head + 2) != 42)
        return false;
    const uint64_t at = endian.u32(head + 4);
    unsigned char count[2];
    if (at + 2 > fileSize || VSIFSeekL(file, at, SEEK_SET) != 0 ||
        VSIFReadL(count, 1, 2, file) != 2) {
        truncated = true;
        return false;
    }
    const uint64_t bytes = uint64_t(endian.u16(count)) * 12;
    if (at + 2 + bytes > fileSize) {
        truncated = true;
        return false;
    }
    entries.resize(bytes);
    if (VSIFReadL(entries.data(), 1, entries.size(), file) != entries.size()) {
        truncated = true;
        return false;
    }
    return true;
}

uint64_t fileSizeOf(VSILFILE* file) {
    if (VSIFSeekL(file, 0, SEEK_END) != 0)
        return 0;
    return VSIFTellL(file);
}

// A SHORT or LONG array of a tag: where its values are and how many.
struct Array {
    unsigned type = 0;
    uint64_t count = 0;
    const unsigned char* field = nullptr; // the entry's value field
};

unsigned typeSize(unsigned type) {
    return type == 3 ? 2 : type == 4 ? 4 : 0;
}

const QString brokenSizes = QStringLiteral(
    "画像の大きさやタイルの数がファイルの内容と合いません（ファイルが壊れています）");

} // namespace

std::optional<TiffDirectory> readTiffDirectory(VSILFILE* file, QString& problem) {
    problem.clear();
    const uint64_t fileSize = fileSizeOf(file);
    Endian endian;
    std::vector<unsigned char> entries;
    bool truncated = false;
    if (!readEntries(file, fileSize, endian, entries, truncated)) {
        if (truncated)
            problem = brokenSizes;
        return std::nullopt;
    }
    const auto broken = [&problem](const QString& why) {
        problem = why;
        return std::nullopt;
    };
    TiffDirectory dir;
    Array offsets, counts;
    for (size_t i = 0; i < entries.size(); i += 12) {
        const unsigned char* e = entries.data() + i;
        const unsigned tag = endian.u16(e), type = endian.u16(e + 2);
        const uint32_t count = endian.u32(e + 4);
        const uint32_t scalar = type == 3 ? endian.u16(e + 8) : type == 4 ? endian.u32(e + 8) : 0;
        switch (tag) {
        case 256:
            dir.Width = scalar;
            break;
        case 257:
            dir.Height = scalar;
            break;
        case 259:
            dir.Compression = uint16_t(scalar);
            break;
        case 262:
            dir.Photometric = uint16_t(scalar);
            break;
        case 278:
            dir.RowsPerStrip = scalar;
            break;
        case 322:
            dir.TileWidth = scalar;
            break;
        case 323:
            dir.TileHeight = scalar;
            break;
        case 273:
        case 324:
            offsets = {type, count, e + 8};
            break;
        case 279:
        case 325:
            counts = {type, count, e + 8};
            break;
        case 530:
            if (type == 3 && count >= 2) {
                dir.SubsamplingX = uint16_t(endian.u16(e + 8));
                dir.SubsamplingY = uint16_t(endian.u16(e + 10));
            }
            break;
        default:
            break;
        }
    }
    if (dir.Width == 0 || dir.Height == 0)
        return broken(brokenSizes);
    // Tiles are multiples of 16 pixels each way; an image in strips is one
    // strip when it names no strip height.
    uint64_t blocks = 0;
    uint32_t leastRows = 0; // rows of the shortest tile or strip
    const bool ycbcrJpeg = dir.Compression == 7 && dir.Photometric == 6;
    const auto subsampled = [](unsigned s) { return s == 1 || s == 2 || s == 4; };
    if (ycbcrJpeg && (!subsampled(dir.SubsamplingX) || !subsampled(dir.SubsamplingY)))
        return broken(
            QStringLiteral("画像の色の間引き方が正しくありません（ファイルが壊れています）"));
    if (dir.TileWidth != 0 || dir.TileHeight != 0) {
        if (dir.TileWidth == 0 || dir.TileHeight == 0 || dir.TileWidth % 16 != 0 ||
            dir.TileHeight % 16 != 0 ||
            (ycbcrJpeg && (dir.TileWidth % (8 * dir.SubsamplingX) != 0 ||
                           dir.TileHeight % (8 * dir.SubsamplingY) != 0)))
            return broken(
                QStringLiteral("タイルの大きさが正しくありません（ファイルが壊れています）"));
        leastRows = dir.TileHeight;
        blocks = (uint64_t(dir.Width) + dir.TileWidth - 1) / dir.TileWidth *
                 ((uint64_t(dir.Height) + dir.TileHeight - 1) / dir.TileHeight);
    } else {
        const uint32_t rows =
            dir.RowsPerStrip == 0 || dir.RowsPerStrip > dir.Height ? dir.Height : dir.RowsPerStrip;
        if (ycbcrJpeg && rows < dir.Height && rows % (8 * dir.SubsamplingY) != 0)
            return broken(
                QStringLiteral("ストリップの高さが正しくありません（ファイルが壊れています）"));
        blocks = (uint64_t(dir.Height) + rows - 1) / rows;
        leastRows = uint32_t(dir.Height - (blocks - 1) * rows);
    }
    // Every tile has an offset and a length in the file, and the two tables
    // are taken in whole: the file must hold them.
    const unsigned offsetSize = typeSize(offsets.type), countSize = typeSize(counts.type);
    if (offsetSize == 0 || countSize == 0 || offsets.count < blocks || counts.count < blocks ||
        offsets.count * offsetSize > fileSize || counts.count * countSize > fileSize)
        return broken(brokenSizes);
    if (blocks * 2 * sizeof(uint64_t) > uint64_t(DecodeBudgetBytes))
        return broken(QStringLiteral("画像のタイルが多すぎて読み込めません"));
    const auto values = [&](const Array& array, unsigned size, std::vector<uint64_t>& out) {
        std::vector<unsigned char> raw(blocks * size);
        if (array.count * size <= 4) {
            std::memcpy(raw.data(), array.field, raw.size());
        } else {
            const uint64_t at = endian.u32(array.field);
            if (at + array.count * size > fileSize || VSIFSeekL(file, at, SEEK_SET) != 0 ||
                VSIFReadL(raw.data(), 1, raw.size(), file) != raw.size())
                return false;
        }
        out.resize(blocks);
        for (uint64_t i = 0; i < blocks; ++i)
            out[i] = size == 2 ? endian.u16(raw.data() + i * 2) : endian.u32(raw.data() + i * 4);
        return true;
    };
    if (!values(offsets, offsetSize, dir.Offsets) || !values(counts, countSize, dir.ByteCounts))
        return broken(brokenSizes);
    // A JPEG tile or strip gives each of its MCUs at least one bit: a block
    // claiming more pixels than its bytes can hold is refused (the shortest
    // block's MCUs bound them all).
    const uint32_t blockW = dir.tiled() ? dir.TileWidth : dir.Width;
    const uint64_t mcuW = 8 * (ycbcrJpeg ? dir.SubsamplingX : 1);
    const uint64_t mcuH = 8 * (ycbcrJpeg ? dir.SubsamplingY : 1);
    const uint64_t leastBytes =
        dir.Compression == 7 ? ((blockW + mcuW - 1) / mcuW) * ((leastRows + mcuH - 1) / mcuH) / 8
                             : 0;
    for (uint64_t i = 0; i < blocks; ++i) {
        if (dir.ByteCounts[i] == 0)
            return broken(QStringLiteral("データのないタイルがあります（ファイルが壊れています）"));
        if (dir.Offsets[i] + dir.ByteCounts[i] > fileSize)
            return broken(brokenSizes);
        if (dir.ByteCounts[i] < leastBytes)
            return broken(QStringLiteral(
                "タイルの大きさがそのデータの量と合いません（ファイルが壊れています）"));
    }
    return dir;
}

QByteArray tiffJpegTables(VSILFILE* file) {
    const uint64_t fileSize = fileSizeOf(file);
    Endian endian;
    std::vector<unsigned char> entries;
    bool truncated = false;
    if (!readEntries(file, fileSize, endian, entries, truncated))
        return {};
    for (size_t i = 0; i < entries.size(); i += 12) {
        const unsigned char* e = entries.data() + i;
        const uint32_t length = endian.u32(e + 4);
        if (endian.u16(e) != 347 || endian.u16(e + 2) != 7 || length < 4 || length > (1u << 20))
            continue;
        QByteArray tables(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (length <= 4)
            std::memcpy(tables.data(), e + 8, length);
        else if (uint64_t(endian.u32(e + 8)) + length > fileSize ||
                 VSIFSeekL(file, endian.u32(e + 8), SEEK_SET) != 0 ||
                 VSIFReadL(tables.data(), 1, length, file) != length)
            return {};
        return tables;
    }
    return {};
}

} // namespace gisphoto
