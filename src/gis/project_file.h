#pragma once

#include "gis/layer.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A project as read from a project file: its layers already opened.
struct TGIS_Project {
    QString Name;                                    // project name ([Project] Name or file name)
    TGIS_CSCoordinateSystem CS;                      // coordinate system; invalid when none given
    std::optional<TGIS_Extent> View;                 // initial view, map units; none = full extent
    std::vector<std::unique_ptr<TGIS_Layer>> Layers; // drawing order: first at the bottom
};

// Reads a .ttkproject/.ttkgp/.ttkls file and opens every layer it names; progress(pos, end)
// is called after each layer. Raises EGIS_Exception with a Japanese message naming the file
// and the problem; nothing of a failed project is kept.
TGIS_Project ReadProjectFile(const QString& path,
                             const std::function<void(int pos, int end)>& progress = {});

// Opens a single layer file by extension (.shp, .jpg/.jpeg, .tif/.tiff), named after the file.
// Raises EGIS_Exception for unknown extensions and unreadable files.
std::unique_ptr<TGIS_Layer> OpenLayerFile(const QString& path);
