#pragma once

#include <QByteArray>
#include <QString>

namespace gisphoto {

// Why the photo at `path` cannot be shown as its header describes it: sizes,
// tiles or image data the file is too short to hold, or more memory than a
// decode may take (Japanese, for the user). Empty when the header fits the
// file, and for kinds of file it does not know (GDAL's reading reports those).
// Reads the header and the TIFF tile tables through one descriptor.
QString photoFileProblem(const QByteArray& path);

} // namespace gisphoto
