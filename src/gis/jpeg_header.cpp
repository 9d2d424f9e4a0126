/*
 * Walks the markers of a JPEG stream through GDAL's virtual file calls to learn its frame size,
 * sampling factors and coding, where the first scan's data starts and where an Exif segment lies.
 * readJpegFrame fills the JpegFrame that mcus, coefficientBytes and exifThumbnail then read. Every
 * read is bounded by the given end or by a segment's stated length.
 */
#include "gis/jpeg_header.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gisphoto {

uint64_t JpegFrame::mcus() const {
    // Ceiling division on each axis: a 1000 x 600 image with hMax 2 and vMax 2 has MCUs of 16 x 16
    // pixels, so 63 columns times 38 rows gives 2394 MCUs.
    return uint64_t((width + 8 * hMax - 1) / (8 * hMax)) * ((height + 8 * vMax - 1) / (8 * vMax));
}

uint64_t JpegFrame::coefficientBytes() const {
    if (!progressive && !multiScan)
        return 0;
    // libjpeg keeps every component's 8 x 8 blocks, rounded up to whole
    // MCUs, as 64 coefficients of two bytes.
    uint64_t bytes = 0;
    const uint64_t mcuCols = (width + 8 * hMax - 1) / (8 * hMax);
    const uint64_t mcuRows = (height + 8 * vMax - 1) / (8 * vMax);
    // Each of the first four components adds its h x v blocks per MCU at 64 coefficients of 2
    // bytes.
    for (unsigned c = 0; c < std::min(components, 4u); ++c)
        bytes += mcuCols * h[c] * mcuRows * v[c] * 128;
    return bytes;
}

bool readJpegFrame(VSILFILE* file, uint64_t start, uint64_t end, JpegFrame& frame) {
    // Resetting first leaves the fields the stream never sets at their defaults, such as sampling
    // factors of 1 and no Exif.
    frame = {};
    unsigned char soi[2];
    if (start + 2 > end || VSIFSeekL(file, start, SEEK_SET) != 0 ||
        VSIFReadL(soi, 1, 2, file) != 2 || soi[0] != 0xFF || soi[1] != 0xD8)
        return false;
    bool haveFrame = false;
    uint64_t at = start + 2;
    // At most 1000 segments are walked, and each needs its four marker and length bytes before
    // end.
    for (int segments = 0; segments < 1000 && at + 4 <= end; ++segments) {
        unsigned char m[4];
        if (VSIFSeekL(file, at, SEEK_SET) != 0 || VSIFReadL(m, 1, 4, file) != 4 || m[0] != 0xFF)
            return false;
        const unsigned marker = m[1], length = unsigned(m[2]) << 8 | m[3];
        // A second 0xFF is fill, so stepping one byte makes the next read start at it.
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // TEM and the restart markers carry no length, so only their two marker bytes are skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes, so below 2 is malformed.
        if (length < 2 || at + 2 + length > end)
            return false;
        // Start-of-frame markers C0 to CF, leaving out DHT, JPG and DAC, which share that range.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            unsigned char sof[6 + 3 * 4];
            // Only the header and up to four three-byte component entries are read; components
            // keeps the stated count.
            const size_t n = std::min<size_t>(sizeof sof, length - 2);
            if (n < 6 || VSIFReadL(sof, 1, n, file) != n)
                return false;
            frame.height = unsigned(sof[1]) << 8 | sof[2];
            frame.width = unsigned(sof[3]) << 8 | sof[4];
            frame.components = sof[5];
            const unsigned listed = std::min<unsigned>(sof[5], unsigned(n - 6) / 3);
            for (unsigned c = 0; c < listed; ++c) {
                // h is the high nibble and v the low; a 0 is taken as 1.
                frame.h[c] = std::max(1u, unsigned(sof[6 + 3 * c + 1] >> 4));
                frame.v[c] = std::max(1u, unsigned(sof[6 + 3 * c + 1] & 15));
                frame.hMax = std::max(frame.hMax, frame.h[c]);
                frame.vMax = std::max(frame.vMax, frame.v[c]);
            }
            frame.huffman = marker <= 0xC2;
            frame.progressive =
                marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            haveFrame = true;
        } else if (marker == 0xDA) {
            unsigned char count = 0;
            if (!haveFrame || VSIFReadL(&count, 1, 1, file) != 1)
                return false;
            frame.multiScan = count < frame.components;
            frame.dataStart = at + 2 + length;
            return true;
        } else if (marker == 0xD9) {
            return false;
        } else if (marker == 0xE1 && frame.exifStart == 0 && length >= 8) {
            unsigned char name[6];
            if (VSIFReadL(name, 1, 6, file) == 6 && std::memcmp(name, "Exif\0\0", 6) == 0) {
                frame.exifStart = at + 10;
                frame.exifLength = length - 8;
            }
        }
        at += 2 + length;
    }
    return false;
}

bool exifThumbnail(VSILFILE* file, const JpegFrame& frame, uint64_t& offset, uint64_t& length,
                   bool& inside) {
    inside = true;
    if (frame.exifStart == 0 || frame.exifLength < 8)
        return false;
    std::vector<unsigned char> tiff(frame.exifLength);
    if (VSIFSeekL(file, frame.exifStart, SEEK_SET) != 0 ||
        VSIFReadL(tiff.data(), 1, tiff.size(), file) != tiff.size())
        return false;
    const bool little = tiff[0] == 'I';
    const auto u16 = [&](uint64_t at) -> uint64_t {
        // Reads past the payload give 0, which the checks below treat as missing.
        if (at + 2 > tiff.size())
            return 0;
        return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at + 1] | tiff[at] << 8;
    };
    const auto u32 = [&](uint64_t at) -> uint64_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at + 2) | u16(at) << 16;
    };
    // The second directory (the thumbnail's) follows the first.
    const uint64_t first = u32(4);
    if (first == 0 || first + 2 > tiff.size())
        return false;
    // The next-directory offset follows the count and 12-byte entries: a first directory at 8 with
    // 10 entries has it at 8 + 2 + 120 = 130.
    const uint64_t ifd = u32(first + 2 + 12 * u16(first));
    if (ifd == 0 || ifd + 2 > tiff.size())
        return false;
    uint64_t at = 0, bytes = 0;
    const uint64_t count = u16(ifd);
    for (uint64_t e = ifd + 2; e + 12 <= tiff.size() && e < ifd + 2 + 12 * count; e += 12) {
        if (u16(e) == 0x0201)
            at = u32(e + 8);
        else if (u16(e) == 0x0202)
            bytes = u32(e + 8);
    }
    if (at == 0 || bytes == 0)
        return false;
    // Written as bytes <= size - at so the sum cannot overflow.
    inside = at <= tiff.size() && bytes <= tiff.size() - at;
    offset = frame.exifStart + at;
    length = bytes;
    return true;
}

} // namespace gisphoto
