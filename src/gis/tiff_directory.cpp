/*
 * Checks that a TIFF or BigTIFF file's directories agree with the file's own size before any image
 * data is decoded, and reads a directory's JPEG tables. checkTiff reads the header into a
 * TiffFile, which holds the file, its size, byte order and kind, and which every later read goes
 * through. It then hands the first directory's offset to a Checker. The Checker walks each
 * directory reachable through next links and sub-directory arrays, checks its sizes, its block
 * tables and each block's byte count against what its compression can expand to, and raises the
 * largest block figures in DecodeFigures. Any failure leaves a message in problem.
 */
#include "gis/tiff_directory.h"

#include "gis/jpeg_header.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace gisphoto {

namespace {

// Directories looked at in one file at most: an aerial photo has its image,
// a few overviews and their masks.
constexpr int MaxDirectories = 1024;
// Block-table entries read at a time.
constexpr uint64_t TableChunk = 16384;

// 0 when seeking to the end fails, so every later TiffFile::read of one byte or more fails.
uint64_t fileSizeOf(VSILFILE* file) {
    if (VSIFSeekL(file, 0, SEEK_END) != 0)
        return 0;
    return VSIFTellL(file);
}

// a x b, or the largest value when it would not fit.
uint64_t product(uint64_t a, uint64_t b) {
    // An overflow gives the maximum, which is larger than any file size, so the size checks that
    // use the result reject it: 2^40 x 2^30 gives 2^64 - 1.
    uint64_t p = 0;
    return __builtin_mul_overflow(a, b, &p) ? std::numeric_limits<uint64_t>::max() : p;
}

// The file's byte order and kind, and the reads of its numbers.
struct TiffFile {
    VSILFILE* file = nullptr;
    uint64_t size = 0;
    bool little = true;
    bool big = false; // BigTIFF: 8-byte offsets and counts, 20-byte entries

    // Bytes 0x34 0x12 give 0x1234 in little-endian order and 0x3412 in big-endian order; the wider
    // reads are built from this one.
    uint64_t u16(const unsigned char* p) const {
        return little ? unsigned(p[0] | p[1] << 8) : unsigned(p[1] | p[0] << 8);
    }
    uint64_t u32(const unsigned char* p) const {
        return little ? u16(p) | u16(p + 2) << 16 : u16(p + 2) | u16(p) << 16;
    }
    uint64_t u64(const unsigned char* p) const {
        return little ? u32(p) | u32(p + 4) << 32 : u32(p + 4) | u32(p) << 32;
    }
    unsigned entrySize() const { return big ? 20 : 12; }
    unsigned inlineBytes() const { return big ? 8 : 4; }
    // Written as n <= size - at after at <= size, so a huge at or n cannot wrap around and pass;
    // the seek moves the shared file position.
    bool read(uint64_t at, void* into, uint64_t n) const {
        return at <= size && n <= size - at && VSIFSeekL(file, at, SEEK_SET) == 0 &&
               VSIFReadL(into, 1, n, file) == n;
    }
};

// Reads the header: false when the file is no TIFF; `first` is the offset
// of the first directory.
bool readHeader(TiffFile& tiff, uint64_t& first) {
    unsigned char head[16];
    if (VSIFSeekL(tiff.file, 0, SEEK_SET) != 0 || VSIFReadL(head, 1, 8, tiff.file) != 8)
        return false;
    // Only "II" (little-endian) and "MM" (big-endian) are accepted; version 42 is classic TIFF
    // with a 4-byte first offset at byte 4.
    if (!((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
        return false;
    tiff.little = head[0] == 'I';
    const uint64_t version = tiff.u16(head + 2);
    if (version == 42) {
        first = tiff.u32(head + 4);
        return true;
    }
    // BigTIFF has version 43 and an offset size of 8 at byte 4, then two bytes that are not
    // checked, and the 8-byte first offset at byte 8, which needs the second read.
    if (version != 43 || tiff.u16(head + 4) != 8 || VSIFReadL(head + 8, 1, 8, tiff.file) != 8)
        return false;
    tiff.big = true;
    first = tiff.u64(head + 8);
    return true;
}

// An array tag of a directory entry: its type, its count and its value field.
struct Array {
    // field holds the raw value field of the entry: the values themselves when they fit in
    // inlineBytes, else their offset in the file.
    uint64_t type = 0, count = 0;
    unsigned char field[8] = {};
};

// Only integer and offset types are known; any other type gives 0, which the callers treat as
// having no value or as a broken table.
unsigned typeSize(uint64_t type) {
    switch (type) {
    case 3: // SHORT
        return 2;
    case 4:  // LONG
    case 13: // IFD
        return 4;
    case 16: // LONG8
    case 18: // IFD8
        return 8;
    default:
        return 0;
    }
}

// One image directory as far as its sizes go.
struct Directory {
    uint64_t width = 0, height = 0;
    uint64_t tileWidth = 0, tileHeight = 0, rowsPerStrip = 0;
    uint64_t compression = 1, photometric = 0, samples = 1, bits = 1, planar = 1;
    uint64_t subsamplingX = 2, subsamplingY = 2;
    Array offsets, counts, subDirectories;
    uint64_t next = 0; // the next directory of the chain; 0 at its end
};

const QString& brokenSizes() {
    static const QString text = QStringLiteral(
        "画像の大きさやタイルの数がファイルの内容と合いません（ファイルが壊れています）");
    return text;
}

class Checker {
public:
    Checker(TiffFile& tiff, QString& problem, DecodeFigures& figures)
        : m_tiff(tiff), m_problem(problem), m_figures(figures) {}

    // A stack of directory offsets; a 0 offset ends a chain and is skipped.
    bool run(uint64_t first) {
        std::vector<uint64_t> waiting{first};
        std::set<uint64_t> seen;
        while (!waiting.empty()) {
            const uint64_t at = waiting.back();
            waiting.pop_back();
            if (at == 0)
                continue;
            // Any directory reached a second time, whether through a loop or from two parents,
            // counts as broken, which also stops endless walks.
            if (!seen.insert(at).second)
                return broken(
                    QStringLiteral("画像の目次が自分自身を指しています（ファイルが壊れています）"));
            if (seen.size() > MaxDirectories)
                return broken(QStringLiteral("画像の目次が多すぎます（ファイルが壊れています）"));
            Directory dir;
            if (!readDirectory(at, dir) || !check(dir))
                return false;
            waiting.push_back(dir.next);
            std::vector<uint64_t> sub;
            // The sub-directory count is bounded before it sizes the vector; an entry without
            // sub-directories has count 0 and reads nothing.
            if (dir.subDirectories.count > MaxDirectories ||
                !readValues(dir.subDirectories, 0, dir.subDirectories.count, sub))
                return broken(brokenSizes());
            waiting.insert(waiting.end(), sub.begin(), sub.end());
        }
        return true;
    }

private:
    bool broken(const QString& why) {
        m_problem = why;
        return false;
    }

    // The value of a tag of one SHORT, LONG or LONG8 (the first of several).
    uint64_t scalar(const unsigned char* e, uint64_t type, uint64_t count) const {
        // Classic SHORT with count 3 is 6 bytes, over the 4 inline bytes, so the value field is
        // read as an offset and the first value is read from there.
        const unsigned size = typeSize(type);
        if (size == 0 || count == 0)
            return 0;
        // An entry is tag (2 bytes), type (2), count (4, or 8 in BigTIFF), then the value field,
        // hence 8 or 12.
        const unsigned char* value = e + (m_tiff.big ? 12 : 8);
        unsigned char outside[8];
        if (product(count, size) > m_tiff.inlineBytes()) {
            const uint64_t at = m_tiff.big ? m_tiff.u64(value) : m_tiff.u32(value);
            if (!m_tiff.read(at, outside, size))
                return 0;
            value = outside;
        }
        return size == 2 ? m_tiff.u16(value) : size == 4 ? m_tiff.u32(value) : m_tiff.u64(value);
    }

    bool readDirectory(uint64_t at, Directory& dir) {
        unsigned char head[8];
        const unsigned countSize = m_tiff.big ? 8 : 2;
        if (!m_tiff.read(at, head, countSize))
            return broken(brokenSizes());
        const uint64_t count = m_tiff.big ? m_tiff.u64(head) : m_tiff.u16(head);
        const uint64_t bytes = product(count, m_tiff.entrySize());
        const unsigned nextSize = m_tiff.big ? 8 : 4;
        // A count of 0 or above 65535, or an entry table larger than the file, is broken; the
        // vector also holds the next-directory offset after the entries.
        if (count == 0 || count > 65535 || bytes > m_tiff.size)
            return broken(brokenSizes());
        std::vector<unsigned char> entries(bytes + nextSize);
        if (!m_tiff.read(at + countSize, entries.data(), entries.size()))
            return broken(brokenSizes());
        dir.next =
            m_tiff.big ? m_tiff.u64(entries.data() + bytes) : m_tiff.u32(entries.data() + bytes);
        for (uint64_t i = 0; i < bytes; i += m_tiff.entrySize()) {
            const unsigned char* e = entries.data() + i;
            const uint64_t tag = m_tiff.u16(e), type = m_tiff.u16(e + 2);
            const uint64_t n = m_tiff.big ? m_tiff.u64(e + 4) : m_tiff.u32(e + 4);
            // Array tags are only recorded here; their values are read and checked later by check
            // through readValues.
            const auto array = [&](Array& a) {
                a.type = type;
                a.count = n;
                std::memcpy(a.field, e + (m_tiff.big ? 12 : 8), m_tiff.inlineBytes());
            };
            switch (tag) {
            case 256:
                dir.width = scalar(e, type, n);
                break;
            case 257:
                dir.height = scalar(e, type, n);
                break;
            case 258:
                dir.bits = scalar(e, type, n);
                break;
            case 259:
                dir.compression = scalar(e, type, n);
                break;
            case 262:
                dir.photometric = scalar(e, type, n);
                break;
            case 273:
            case 324:
                array(dir.offsets);
                break;
            case 277:
                dir.samples = scalar(e, type, n);
                break;
            case 278:
                dir.rowsPerStrip = scalar(e, type, n);
                break;
            case 279:
            case 325:
                array(dir.counts);
                break;
            case 284:
                dir.planar = scalar(e, type, n);
                break;
            case 322:
                dir.tileWidth = scalar(e, type, n);
                break;
            case 323:
                dir.tileHeight = scalar(e, type, n);
                break;
            case 330:
                array(dir.subDirectories);
                break;
            case 530:
                // The two SHORTs fit in the value field in both kinds of file, so they are read in
                // place; other types or counts keep the default of 2 each way.
                if (type == 3 && n >= 2) {
                    dir.subsamplingX = m_tiff.u16(e + (m_tiff.big ? 12 : 8));
                    dir.subsamplingY = m_tiff.u16(e + (m_tiff.big ? 14 : 10));
                }
                break;
            default:
                break;
            }
        }
        return true;
    }

    // Values first .. first + n - 1 of an array tag into `out`; false when
    // the array does not lie in the file or has fewer values.
    bool readValues(const Array& array, uint64_t first, uint64_t n, std::vector<uint64_t>& out) {
        out.clear();
        if (n == 0)
            return true;
        const unsigned size = typeSize(array.type);
        // The whole array must fit in the file, so a table whose count was checked earlier cannot
        // lead to an oversized read.
        if (size == 0 || first + n > array.count || product(array.count, size) > m_tiff.size)
            return false;
        out.resize(n);
        const auto value = [&](const unsigned char* p) {
            return size == 2 ? m_tiff.u16(p) : size == 4 ? m_tiff.u32(p) : m_tiff.u64(p);
        };
        // Values that fit in the entry's value field are taken from field itself, as TIFF stores
        // them there rather than at an offset.
        if (array.count * size <= m_tiff.inlineBytes()) {
            for (uint64_t i = 0; i < n; ++i)
                out[i] = value(array.field + (first + i) * size);
            return true;
        }
        const uint64_t at = m_tiff.big ? m_tiff.u64(array.field) : m_tiff.u32(array.field);
        std::vector<unsigned char> raw(n * size);
        if (!m_tiff.read(at + first * size, raw.data(), raw.size()))
            return false;
        for (uint64_t i = 0; i < n; ++i)
            out[i] = value(raw.data() + i * size);
        return true;
    }

    bool check(const Directory& dir) {
        // Sizes above the int range are rejected, so later code may hold widths and heights in
        // int.
        if (dir.width == 0 || dir.height == 0 ||
            dir.width > uint64_t(std::numeric_limits<int>::max()) ||
            dir.height > uint64_t(std::numeric_limits<int>::max()) || dir.samples == 0 ||
            dir.bits == 0 || dir.bits > 64)
            return broken(brokenSizes());
        const bool ycbcrJpeg = dir.compression == 7 && dir.photometric == 6;
        const auto subsampled = [](uint64_t s) { return s == 1 || s == 2 || s == 4; };
        // Subsampling applies only to YCbCr JPEG, where each factor must be 1, 2 or 4.
        if (ycbcrJpeg && (!subsampled(dir.subsamplingX) || !subsampled(dir.subsamplingY)))
            return broken(
                QStringLiteral("画像の色の間引き方が正しくありません（ファイルが壊れています）"));
        const bool tiled = dir.tileWidth != 0 || dir.tileHeight != 0;
        uint64_t blockWidth = dir.width, blockRows = 0, across = 1, down = 0;
        // One tile size given without the other is broken; tiles more than 65536 pixels larger
        // than the image are refused.
        if (tiled) {
            // Tiles are multiples of 16 pixels each way.
            if (dir.tileWidth == 0 || dir.tileHeight == 0 || dir.tileWidth % 16 != 0 ||
                dir.tileHeight % 16 != 0 || dir.tileWidth > dir.width + 65536 ||
                dir.tileHeight > dir.height + 65536 ||
                (ycbcrJpeg && (dir.tileWidth % (8 * dir.subsamplingX) != 0 ||
                               dir.tileHeight % (8 * dir.subsamplingY) != 0)))
                return broken(
                    QStringLiteral("タイルの大きさが正しくありません（ファイルが壊れています）"));
            // A 1000 x 700 image in 256 x 256 tiles gives across 4 and down 3, since partial tiles
            // at the edges count whole.
            blockWidth = dir.tileWidth;
            blockRows = dir.tileHeight;
            across = (dir.width + dir.tileWidth - 1) / dir.tileWidth;
            down = (dir.height + dir.tileHeight - 1) / dir.tileHeight;
        } else {
            // An image in strips is one strip when it names no strip height.
            blockRows = dir.rowsPerStrip == 0 || dir.rowsPerStrip > dir.height ? dir.height
                                                                               : dir.rowsPerStrip;
            // With YCbCr JPEG every strip but the last must hold whole MCU rows: at factor 2 a
            // multiple of 16 rows.
            if (ycbcrJpeg && blockRows < dir.height && blockRows % (8 * dir.subsamplingY) != 0)
                return broken(
                    QStringLiteral("ストリップの高さが正しくありません（ファイルが壊れています）"));
            // Height 700 in strips of 64 rows gives (700 + 63) / 64 = 11 strips.
            down = (dir.height + blockRows - 1) / blockRows;
        }
        // Every block has an offset and a length in the file, and the two
        // tables are taken whole: the file must hold them.
        const uint64_t perPlane = product(across, down);
        if (perPlane > m_tiff.size)
            return broken(brokenSizes());
        // Planar configuration 2 stores each sample in its own set of blocks, so the tables hold
        // one set per sample: 12 tiles per plane with 3 samples give 36 blocks.
        const uint64_t planes = dir.planar == 2 ? dir.samples : 1;
        const uint64_t blocks = product(perPlane, planes);
        const uint64_t offsetSize = typeSize(dir.offsets.type),
                       countSize = typeSize(dir.counts.type);
        if (offsetSize == 0 || countSize == 0 || dir.offsets.count < blocks ||
            dir.counts.count < blocks || product(dir.offsets.count, offsetSize) > m_tiff.size ||
            product(dir.counts.count, countSize) > m_tiff.size)
            return broken(brokenSizes());
        // Bits per row rounded up to bytes: 256 pixels x 3 samples x 8 bits is 6144 bits, 768
        // bytes, and a 256-row block is 196,608 bytes.
        const uint64_t rowBytes =
            (product(product(blockWidth, dir.planar == 2 ? 1 : dir.samples), dir.bits) + 7) / 8;
        m_figures.blockBytes = std::max(m_figures.blockBytes, product(rowBytes, blockRows));

        std::vector<uint64_t> offsets, counts;
        // The tables are read TableChunk entries at a time, so a large table never needs one
        // allocation of its full size.
        for (uint64_t first = 0; first < blocks; first += TableChunk) {
            const uint64_t n = std::min(TableChunk, blocks - first);
            if (!readValues(dir.offsets, first, n, offsets) ||
                !readValues(dir.counts, first, n, counts))
                return broken(brokenSizes());
            for (uint64_t k = 0; k < n; ++k) {
                // Block index 14 with 12 blocks per plane and 4 across is 14 % 12 / 4 = 0, the top
                // row of the second plane.
                const uint64_t row = (first + k) % perPlane / across; // the block's row of blocks
                // Only the last strip may be shorter: with 700 rows in strips of 64, strip 10 has
                // min(64, 700 - 640) = 60 rows.
                const uint64_t rows =
                    tiled ? blockRows : std::min(blockRows, dir.height - row * blockRows);
                if (!checkBlock(dir, offsets[k], counts[k], blockWidth, rows, blockRows,
                                product(rowBytes, rows)))
                    return false;
            }
        }
        return true;
    }

    // One tile or strip: inside the file, of some bytes, and not decoding to
    // more than its bytes can give.
    bool checkBlock(const Directory& dir, uint64_t offset, uint64_t bytes, uint64_t width,
                    uint64_t rows, uint64_t fullRows, uint64_t decoded) {
        // A zero byte count counts as broken for strips too, though the message names tiles.
        if (bytes == 0)
            return broken(QStringLiteral("データのないタイルがあります（ファイルが壊れています）"));
        if (offset > m_tiff.size || bytes > m_tiff.size - offset)
            return broken(brokenSizes());
        m_figures.rawBytes = std::max(m_figures.rawBytes, bytes);
        const QString tooMuch =
            QStringLiteral("タイルの大きさがそのデータの量と合いません（ファイルが壊れています）");
        switch (dir.compression) {
        case 1: // none
            // Uncompressed data must hold every decoded byte, and each `|| broken` form records
            // the message before returning false.
            return bytes >= decoded || broken(tooMuch);
        case 5: // LZW: a code of 9 bits at least gives 4,096 bytes at most
            return decoded <= product(bytes, 3641) + 4096 || broken(tooMuch);
        case 8: // Deflate: 258 bytes from two bits at most
        case 32946:
            return decoded <= product(bytes, 1032) + 1024 || broken(tooMuch);
        case 32773: // PackBits: 128 bytes from two
            return decoded <= product(bytes, 64) + 128 || broken(tooMuch);
        case 7:
            return checkJpegBlock(offset, bytes, width, rows, fullRows) || broken(tooMuch);
        default: // no bound known: the decode budget bounds it
            return true;
        }
    }

    // A JPEG tile or strip states its own size, which must be the block's,
    // and gives each of its MCUs at least one bit.
    bool checkJpegBlock(uint64_t offset, uint64_t bytes, uint64_t width, uint64_t rows,
                        uint64_t fullRows) {
        JpegFrame frame;
        if (!readJpegFrame(m_tiff.file, offset, offset + bytes, frame))
            return false;
        // The JPEG frame must be the block's width, and its height either the rows the block shows
        // or the full block height, since a last strip may be coded full or cut.
        if (frame.width != width || (frame.height != rows && frame.height != fullRows))
            return false;
        // For Huffman-coded data each MCU needs at least one bit of the bytes after the frame's
        // data start: 1000 such bytes allow up to 8000 MCUs.
        return !frame.huffman || (offset + bytes - frame.dataStart) * 8 >= frame.mcus();
    }

    TiffFile& m_tiff;
    QString& m_problem;
    DecodeFigures& m_figures;
};

} // namespace

TiffCheck checkTiff(VSILFILE* file, QString& problem, DecodeFigures& figures) {
    problem.clear();
    TiffFile tiff;
    tiff.file = file;
    tiff.size = fileSizeOf(file);
    uint64_t first = 0;
    if (!readHeader(tiff, first))
        return TiffCheck::NotTiff;
    Checker checker(tiff, problem, figures);
    // A first-directory offset of 0 means the file has no image at all, which is reported as
    // damaged with the size message rather than walked.
    if (first == 0)
        problem = brokenSizes();
    else if (checker.run(first))
        return TiffCheck::Sound;
    return TiffCheck::Damaged;
}

// Looks only in the first directory for tag 347 (JPEGTables) of type 7 (UNDEFINED) and returns its
// bytes, or an empty array when the header, the directory or the tag is missing or unreadable.
QByteArray tiffJpegTables(VSILFILE* file) {
    TiffFile tiff;
    tiff.file = file;
    tiff.size = fileSizeOf(file);
    uint64_t at = 0;
    unsigned char head[8];
    if (!readHeader(tiff, at) || !tiff.read(at, head, tiff.big ? 8 : 2))
        return {};
    const uint64_t count = tiff.big ? tiff.u64(head) : tiff.u16(head);
    const uint64_t bytes = product(count, tiff.entrySize());
    if (count > 65535 || bytes > tiff.size)
        return {};
    std::vector<unsigned char> entries(bytes);
    if (!tiff.read(at + (tiff.big ? 8 : 2), entries.data(), entries.size()))
        return {};
    for (uint64_t i = 0; i < bytes; i += tiff.entrySize()) {
        const unsigned char* e = entries.data() + i;
        const uint64_t length = tiff.big ? tiff.u64(e + 4) : tiff.u32(e + 4);
        // Tables shorter than 4 bytes or longer than 1 MiB are passed over, so the copy below is
        // bounded.
        if (tiff.u16(e) != 347 || tiff.u16(e + 2) != 7 || length < 4 || length > (1u << 20))
            continue;
        const unsigned char* field = e + (tiff.big ? 12 : 8);
        QByteArray tables(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (length <= tiff.inlineBytes())
            std::memcpy(tables.data(), field, length);
        else if (!tiff.read(tiff.big ? tiff.u64(field) : tiff.u32(field), tables.data(), length))
            return {};
        return tables;
    }
    return {};
}

} // namespace gisphoto
