#include "gis/jpeg_header.h"

#include <algorithm>

namespace gisphoto {

uint64_t JpegFrame::mcus() const {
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
    for (unsigned c = 0; c < std::min(components, 4u); ++c)
        bytes += mcuCols * h[c] * mcuRows * v[c] * 128;
    return bytes;
}

bool readJpegFrame(VSILFILE* file, uint64_t start, uint64_t end, JpegFrame& frame) {
    frame = {};
    unsigned char soi[2];
    if (start + 2 > end || VSIFSeekL(file, start, SEEK_SET) != 0 ||
        VSIFReadL(soi, 1, 2, file) != 2 || soi[0] != 0xFF || soi[1] != 0xD8)
        return false;
    bool haveFrame = false;
    uint64_t at = start + 2;
    for (int segments = 0; segments < 1000 && at + 4 <= end; ++segments) {
        unsigned char m[4];
        if (VSIFSeekL(file, at, SEEK_SET) != 0 || VSIFReadL(m, 1, 4, file) != 4 || m[0] != 0xFF)
            return false;
        const unsigned marker = m[1], length = unsigned(m[2]) << 8 | m[3];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (length < 2 || at + 2 + length > end)
            return false;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            unsigned char sof[6 + 3 * 4];
            const size_t n = std::min<size_t>(sizeof sof, length - 2);
            if (n < 6 || VSIFReadL(sof, 1, n, file) != n)
                return false;
            frame.height = unsigned(sof[1]) << 8 | sof[2];
            frame.width = unsigned(sof[3]) << 8 | sof[4];
            frame.components = sof[5];
            const unsigned listed = std::min<unsigned>(sof[5], unsigned(n - 6) / 3);
            for (unsigned c = 0; c < listed; ++c) {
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
        }
        at += 2 + length;
    }
    return false;
}

} // namespace gisphoto
