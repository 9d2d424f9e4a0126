#pragma once

#include "town.h"

#include <filesystem>

namespace samples {

// How one survey year is written out.
struct Edition {
    int year = 2015;
    std::string encoding;    // shapefile attribute encoding for GDAL ("CP932", "UTF-8")
    std::string cpg;         // text of the .cpg files ("932", "UTF-8")
    std::string dbfDate;     // DBF last-update date, YYYY-MM-DD, fixed for reproducible bytes
    bool tiffPhotos = false; // false: JPEG with .jgw; true: TIFF with .tfw
    std::string projectFile; // file name of the project, beside data/ and photo/
};

// Writes data/*.shp of the town into folder. Throws std::runtime_error on any
// GDAL error or warning (a truncated value is a fault of the generator).
void writeLayers(const Town& town, const Edition& edition, const std::filesystem::path& folder);

// Writes photo/<sheet number>.jpg|.tif with world files into folder.
void writePhotos(const Town& town, const Edition& edition, const std::filesystem::path& folder);

// Writes the project file of the edition into folder.
void writeProject(const Edition& edition, const std::filesystem::path& folder);

// Writes the starter quenlow_sync.ini into root.
void writeIni(const std::filesystem::path& root);

// Writes the sample print template print/town_a3.tpl into root.
void writePrintTemplate(const std::filesystem::path& root);

// Writes README.md into root.
void writeReadme(const std::filesystem::path& root);

} // namespace samples
