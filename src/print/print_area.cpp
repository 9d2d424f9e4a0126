#include "print/print_area.h"

#include "gis/layer_shp.h"
#include "gis/layer_vector.h"
#include "gis/viewer.h"
#include "mapwindow/map_window.h"
#include "print/print_form.h"
#include "print/print_text.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

void SavePrintAreaAsShapefile(const QString& path, const QString& xMin, const QString& yMin,
                              const QString& xMax, const QString& yMax) {
    // Every number is read before anything is made, so a bad one writes nothing.
    const double x0 = StrToFloat(xMin), y0 = StrToFloat(yMin);
    const double x1 = StrToFloat(xMax), y1 = StrToFloat(yMax);

    TGIS_LayerVector area;
    area.SetName(PrintAreaLayerName());
    area.Open();
    TGIS_Shape shape = area.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
    shape.Lock(TGIS_Lock::Extent);
    shape.AddPart();
    for (const TGIS_Point3D& p : {TGIS_Point3D{x0, y0}, TGIS_Point3D{x0, y1}, TGIS_Point3D{x1, y1},
                                  TGIS_Point3D{x1, y0}, TGIS_Point3D{x0, y0}})
        shape.AddPoint3D(p);
    shape.Invalidate();
    shape.Unlock();

    TGIS_LayerSHP file;
    file.SetName(PrintAreaLayerName());
    file.SetPath(path);
    area.ExportLayer(&file, area.Extent(), TGIS_ShapeType::Unknown, QString(), false);
}

void SavePrintAreaAsShapefile(const QString& path) {
    if (!frmPrint)
        return;
    SavePrintAreaAsShapefile(path, frmPrint->editXmin->text(), frmPrint->editYmin->text(),
                             frmPrint->editXmax->text(), frmPrint->editYmax->text());
}

namespace {

// The file of the shapefile set written at path that has this suffix.
QFileInfo memberOfSet(const QString& path, const QString& suffix) {
    const QFileInfo target(path);
    return QFileInfo(
        target.absoluteDir().filePath(target.completeBaseName() + QLatin1Char('.') + suffix));
}

// Whether file bears the name of the set written at target in any letter case: the
// save replaces such a set as a whole, so its files are written over too.
bool sameSetInAnyCase(const QFileInfo& file, const QFileInfo& target) {
    if (file.completeBaseName().compare(target.completeBaseName(), Qt::CaseInsensitive) != 0)
        return false;
    // The folders compared as files where they exist, so that a link to the folder counts.
    const QFileInfo folder(file.absolutePath()), targetFolder(target.absolutePath());
    return folder.exists() ? folder == targetFolder : file.absolutePath() == target.absolutePath();
}

} // namespace

QString OpenLayerWrittenOver(const QString& path) {
    const QFileInfo target(path);
    for (int windowNo = 1; windowNo <= 2; ++windowNo) {
        const TfrmChildGIS* window = MapWindow(windowNo);
        if (!window || !window->Viewer())
            continue;
        for (const TGIS_Layer* layer : window->Viewer()->Items()) {
            const QFileInfo file(layer->Path());
            if (layer->Path().isEmpty() ||
                file.suffix().compare(QLatin1String("shp"), Qt::CaseInsensitive) != 0)
                continue;
            // Compared as files, so that another spelling of the same file
            // (a link, a relative path) is found too. QFileInfo takes any two
            // missing files for the same one: a layer whose file has gone is
            // compared by its path.
            const QFileInfo member = memberOfSet(path, file.suffix());
            if ((file.exists() ? member == file
                               : member.absoluteFilePath() == file.absoluteFilePath()) ||
                sameSetInAnyCase(file, target))
                return layer->Name();
        }
    }
    return {};
}

bool ShapefileExists(const QString& path) {
    return !ShapefileSetFiles(path).isEmpty();
}
