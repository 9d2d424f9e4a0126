#include "print/print_area.h"

#include "gis/layer_shp.h"
#include "gis/layer_vector.h"
#include "print/print_form.h"
#include "print/print_text.h"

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
