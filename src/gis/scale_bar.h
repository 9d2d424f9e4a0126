#pragma once

#include <QPointer>
#include <QWidget>

class TGIS_ViewerWnd;

// A metric scale bar bound to a viewer: a bar of a round length (1, 2 or 5
// times a power of ten, in m or km) that follows every redraw of the viewer.
class TGIS_ControlScale : public QWidget {
    Q_OBJECT
public:
    explicit TGIS_ControlScale(QWidget* parent = nullptr);
    ~TGIS_ControlScale() override;

    // The viewer shown; nullptr unbinds (the bar then shows nothing).
    TGIS_ViewerWnd* GIS_Viewer() const;
    // Binds the bar to a viewer; a destroyed viewer unbinds itself.
    void SetGIS_Viewer(TGIS_ViewerWnd* viewer);

    // EPSG code of the units shown; 904201 (metric) is the only one drawn,
    // any other value is kept and drawn as metric as well.
    int UnitsEPSG() const { return m_unitsEpsg; }
    // Sets the units code (see UnitsEPSG).
    void SetUnitsEPSG(int epsg);

    // True when the bar leaves its background unpainted.
    bool Transparent() const { return m_transparent; }
    // Sets whether the background is painted (false: white).
    void SetTransparent(bool transparent);

    // The length of the bar last drawn, in metres (0 when nothing is shown).
    double BarLengthMetres() const { return m_barMetres; }
    // The caption last drawn, e.g. "500 m" or "2 km" (empty when nothing is shown).
    QString BarText() const { return m_barText; }

    // Preferred size of the bar.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void recompute();

    QPointer<TGIS_ViewerWnd> m_viewer;
    QMetaObject::Connection m_updateConnection;
    int m_unitsEpsg = 904201;
    bool m_transparent = false;
    double m_barMetres = 0;
    int m_barPixels = 0;
    QString m_barText;
};
