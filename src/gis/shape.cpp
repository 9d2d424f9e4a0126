#include "gis/shape.h"
#include "gis/layer_vector.h"

TGIS_ShapeType TGIS_Shape::ShapeType() const {
    return TGIS_ShapeType::Unknown;
}
int TGIS_Shape::GetNumParts() const {
    return 0;
}
int TGIS_Shape::GetNumPoints() const {
    return 0;
}
int TGIS_Shape::GetPartSize(int) const {
    return 0;
}
TGIS_Point TGIS_Shape::GetPoint(int, int) const {
    return {};
}
TGIS_Point3D TGIS_Shape::GetPoint3D(int, int) const {
    return {};
}
TGIS_Extent TGIS_Shape::Extent() const {
    return TGIS_Extent::Empty();
}
TGIS_Point TGIS_Shape::Centroid() const {
    return {};
}
double TGIS_Shape::Length() const {
    return 0;
}
double TGIS_Shape::Area() const {
    return 0;
}
bool TGIS_Shape::IsSelected() const {
    return false;
}
void TGIS_Shape::SetIsSelected(bool) {}
bool TGIS_Shape::IsHidden() const {
    return false;
}
void TGIS_Shape::SetIsHidden(bool) {}
QVariant TGIS_Shape::GetField(const QString&) const {
    return {};
}
void TGIS_Shape::SetField(const QString&, const QVariant&) {}
void TGIS_Shape::Transform(const TGIS_Point3D&, const std::array<double, 9>&, const TGIS_Point3D&) {
}
void TGIS_Shape::Invalidate() {}
void TGIS_Shape::Lock(TGIS_Lock) {}
void TGIS_Shape::AddPart() {}
void TGIS_Shape::AddPoint(const TGIS_Point&) {}
void TGIS_Shape::AddPoint3D(const TGIS_Point3D&) {}
void TGIS_Shape::Unlock() {}
