#pragma once

#include <cstdint>

#include <cpl_vsi.h>

namespace gisphoto {

// The frame of a JPEG stream as its header states it, up to its first scan.
struct JpegFrame {
    unsigned width = 0, height = 0;
    unsigned components = 0;
    unsigned h[4] = {1, 1, 1, 1}, v[4] = {1, 1, 1, 1}; // sampling factors of the first components
    unsigned hMax = 1, vMax = 1;
    bool huffman = false;     // baseline, extended or progressive Huffman coding
    bool progressive = false; // the image is built over several scans
    bool multiScan = false;   // the first scan holds fewer components than the frame
    uint64_t dataStart = 0;   // file offset of the first scan's coded data
    // The Exif segment (APP1) before the frame: file offset and length of
    // its payload after "Exif\0\0"; 0 when there is none.
    uint64_t exifStart = 0, exifLength = 0;

    // MCUs of the image, from the frame's size and its largest sampling factors.
    uint64_t mcus() const;
    // Bytes libjpeg holds for the coefficients of the whole image while it
    // decodes one read over several scans (progressive or multi-scan); 0 for
    // a single-scan image, which libjpeg decodes a row of MCUs at a time.
    uint64_t coefficientBytes() const;
};

// Reads the frame of the JPEG stream that starts at `start` of `file` and
// lies before `end`: markers are walked to the first scan. False when no
// start of image, no frame or no scan lies there.
bool readJpegFrame(VSILFILE* file, uint64_t start, uint64_t end, JpegFrame& frame);

// Where the thumbnail of the Exif segment of `frame` lies in the file
// (offset and length), as the segment's second directory states it; false
// when there is none. `inside` is false when the segment places it outside
// itself.
bool exifThumbnail(VSILFILE* file, const JpegFrame& frame, uint64_t& offset, uint64_t& length,
                   bool& inside);

} // namespace gisphoto
