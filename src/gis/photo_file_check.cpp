#include "gis/photo_file_check.h"

#include "gis/jpeg_header.h"
#include "gis/tiff_directory.h"

#include <cpl_vsi.h>

#include <algorithm>
#include <memory>

namespace gisphoto {

namespace {

using File = std::unique_ptr<VSILFILE, int (*)(VSILFILE*)>;

// A Huffman-coded JPEG gives every MCU of its first scan at least one bit,
// so its image data takes at least one byte per eight MCUs; a header
// claiming more MCUs than the file holds is refused. Arithmetic-coded and
// other kinds are left to the decoder.
void checkJpeg(VSILFILE* file, PhotoDemand& demand) {
    VSIFSeekL(file, 0, SEEK_END);
    const uint64_t fileSize = VSIFTellL(file);
    JpegFrame frame;
    if (!readJpegFrame(file, 0, fileSize, frame))
        return; // the decoder reports a damaged header
    if (frame.huffman && (fileSize - frame.dataStart) * 8 < frame.mcus()) {
        demand.problem = QStringLiteral("画像の大きさがファイルの内容と合いません（ファイルが壊れて"
                                        "いるか途中で切れています）");
        return;
    }
    // libjpeg's rows of MCUs (three components at most in a photo), or its
    // coefficients of the whole image.
    const uint64_t rows = uint64_t(frame.width) * 4 * 16 * frame.vMax * 2;
    demand.decoderBytes = std::max(rows, frame.coefficientBytes());
    demand.holdsWholeImage = frame.coefficientBytes() != 0;
    // The Exif thumbnail, which GDAL reads as the photo's smallest overview,
    // is an image of its own: it lies inside its segment and its data holds
    // the size its header states.
    uint64_t at = 0, bytes = 0;
    bool inside = true;
    if (!exifThumbnail(file, frame, at, bytes, inside))
        return;
    JpegFrame thumbnail;
    if (!inside || (readJpegFrame(file, at, at + bytes, thumbnail) && thumbnail.huffman &&
                    (at + bytes - thumbnail.dataStart) * 8 < thumbnail.mcus())) {
        demand.problem = QStringLiteral(
            "埋め込まれた縮小画像の大きさがファイルの内容と合いません（ファイルが壊れています）");
        return;
    }
    demand.decoderBytes = std::max(demand.decoderBytes, thumbnail.coefficientBytes());
}

// A TIFF (the photo or its overviews) checked into `demand`; false when the
// file is no TIFF.
bool checkTiffFile(VSILFILE* file, PhotoDemand& demand) {
    DecodeFigures figures;
    QString problem;
    const TiffCheck check = checkTiff(file, problem, figures);
    if (check == TiffCheck::NotTiff)
        return false;
    if (demand.problem.isEmpty())
        demand.problem = problem;
    const uint64_t bytes = std::min<uint64_t>(figures.blockBytes, UINT64_MAX / 4) * 2 +
                           std::min<uint64_t>(figures.rawBytes, UINT64_MAX / 4);
    demand.decoderBytes = std::max(demand.decoderBytes, bytes);
    return true;
}

} // namespace

PhotoDemand checkPhotoFile(const QByteArray& path) {
    PhotoDemand demand;
    File file(VSIFOpenL(path.constData(), "rb"), VSIFCloseL);
    if (!file)
        return demand;
    unsigned char head[2];
    if (VSIFReadL(head, 1, 2, file.get()) != 2)
        return demand;
    if (head[0] == 0xFF && head[1] == 0xD8)
        checkJpeg(file.get(), demand);
    else
        checkTiffFile(file.get(), demand);
    file.reset();
    // Overviews kept beside the photo are read as its own.
    const QByteArray overviews = path + ".ovr";
    VSIStatBufL stat;
    if (demand.problem.isEmpty() && VSIStatL(overviews.constData(), &stat) == 0) {
        File ovr(VSIFOpenL(overviews.constData(), "rb"), VSIFCloseL);
        if (ovr)
            checkTiffFile(ovr.get(), demand);
    }
    return demand;
}

} // namespace gisphoto
