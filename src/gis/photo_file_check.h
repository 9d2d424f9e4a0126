#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace gisphoto {

// What a photo file's header asks of a decode, checked against the file.
struct PhotoDemand {
    // Why the photo cannot be shown as its header describes it: sizes, tiles
    // or image data the file is too short to hold (Japanese, for the user).
    // Empty when the header fits the file, and for kinds of file the check
    // does not know (GDAL's reading reports those).
    QString problem;
    // Memory a decoder of the file holds at once beside its own buffers: the
    // largest decoded block twice (GDAL's block and its interleaving) and
    // the largest coded block, or libjpeg's coefficients of a JPEG read over
    // several scans.
    uint64_t decoderBytes = 0;
    // A JPEG whose decoding holds the whole image's coefficients while its
    // file is open: the file is closed after each read.
    bool holdsWholeImage = false;
};

// Checks the photo at `path`: a JPEG's frame against its image data, every
// image directory of a TIFF against the file, and the external overviews
// (".ovr") as a TIFF. Reads through one descriptor at a time.
PhotoDemand checkPhotoFile(const QByteArray& path);

} // namespace gisphoto
