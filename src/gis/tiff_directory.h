#pragma once

#include <QByteArray>

#include <cpl_vsi.h>

namespace gisphoto {

// The JPEG tables shared by the tiles (TIFF tag 347) of a classic TIFF's
// first image; empty when the tiles carry their own.
QByteArray tiffJpegTables(VSILFILE* file);

} // namespace gisphoto
