// make_samples <output folder>: writes the bundled sample projects, the same
// bytes on every run and every machine with the same GDAL.

#include "output.h"

#include <cpl_conv.h>
#include <gdal_priv.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples <output folder>\n");
        return 2;
    }
    // No .aux.xml side files and no dependence on the user's GDAL settings.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetConfigOption("GDAL_NUM_THREADS", "1");
    CPLSetConfigOption("SHAPE_ENCODING", nullptr);
    GDALAllRegister();
    try {
        namespace fs = std::filesystem;
        const fs::path root = argv[1];
        fs::create_directories(root);
        const samples::Edition editions[] = {
            {2015, "CP932", "932", "2015-03-31", false, "town_2015.ttkgp"},
            {2024, "UTF-8", "UTF-8", "2024-03-31", true, "town_2024.ttkproject"},
        };
        for (const samples::Edition& e : editions) {
            const fs::path folder = root / std::to_string(e.year);
            fs::create_directories(folder);
            const samples::Town town = samples::buildTown(e.year);
            samples::writeLayers(town, e, folder);
            samples::writePhotos(town, e, folder);
            samples::writeProject(e, folder);
            std::printf("%d: %zu buildings, %zu roads, %zu hydrants\n", e.year,
                        town.buildings.size(), town.roads.size(), town.hydrants.size());
        }
        samples::writeIni(root);
        samples::writePrintTemplate(root);
        samples::writeReadme(root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_samples: %s\n", e.what());
        return 1;
    }
    return 0;
}
