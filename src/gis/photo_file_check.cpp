#include "gis/photo_file_check.h"

#include "gis/tiff_directory.h"

#include <cpl_vsi.h>

#include <algorithm>
#include <memory>

namespace gisphoto {

namespace {

using File = std::unique_ptr<VSILFILE, int (*)(VSILFILE*)>;

// A baseline, extended or progressive JPEG (Huffman coded) gives every MCU of
// its first scan at least one bit, so its image data takes at least one byte
// per eight MCUs; a header claiming more MCUs than the file holds is refused.
// Arithmetic-coded and other kinds are left to the decoder.
QString jpegProblem(VSILFILE* file) {
    VSIFSeekL(file, 0, SEEK_END);
    const uint64_t fileSize = VSIFTellL(file);
    uint64_t at = 2;
    uint64_t mcus = 0;
    bool huffman = false;
    for (int segments = 0; segments < 1000; ++segments) {
        unsigned char m[4];
        if (VSIFSeekL(file, at, SEEK_SET) != 0 || VSIFReadL(m, 1, 4, file) != 4 || m[0] != 0xFF)
            return {}; // the decoder reports a damaged header
        const unsigned marker = m[1], length = unsigned(m[2]) << 8 | m[3];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (length < 2)
            return {};
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            unsigned char sof[6 + 3 * 4];
            const size_t n = std::min<size_t>(sizeof sof, length - 2);
            if (n < 6 || VSIFReadL(sof, 1, n, file) != n)
                return {};
            const unsigned height = unsigned(sof[1]) << 8 | sof[2];
            const unsigned width = unsigned(sof[3]) << 8 | sof[4];
            const unsigned components = std::min<unsigned>(sof[5], unsigned(n - 6) / 3);
            unsigned hMax = 1, vMax = 1;
            for (unsigned c = 0; c < components; ++c) {
                hMax = std::max(hMax, unsigned(sof[6 + 3 * c + 1] >> 4));
                vMax = std::max(vMax, unsigned(sof[6 + 3 * c + 1] & 15));
            }
            mcus = uint64_t((width + 8 * hMax - 1) / (8 * hMax)) *
                   ((height + 8 * vMax - 1) / (8 * vMax));
            huffman = marker <= 0xC2;
        } else if (marker == 0xDA) {
            const uint64_t data = at + 2 + length;
            if (huffman && (data > fileSize || (fileSize - data) * 8 < mcus))
                return QStringLiteral("画像の大きさがファイルの内容と合いません（ファイルが壊れて"
                                      "いるか途中で切れています）");
            return {};
        }
        at += 2 + length;
    }
    return {};
}

} // namespace

QString photoFileProblem(const QByteArray& path) {
    File file(VSIFOpenL(path.constData(), "rb"), VSIFCloseL);
    if (!file)
        return {};
    unsigned char head[2];
    if (VSIFReadL(head, 1, 2, file.get()) != 2)
        return {};
    if (head[0] == 0xFF && head[1] == 0xD8)
        return jpegProblem(file.get());
    QString problem;
    readTiffDirectory(file.get(), problem);
    return problem;
}

} // namespace gisphoto
