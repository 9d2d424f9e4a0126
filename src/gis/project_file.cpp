#include "gis/project_file.h"

TGIS_Project ReadProjectFile(const QString&, const std::function<void(int, int)>&) {
    return {};
}
std::unique_ptr<TGIS_Layer> OpenLayerFile(const QString&) {
    return {};
}
