#pragma once

// The template printer: a page described by a print template file (*.tpl,
// docs/print-template-format.md) with up to two map frames, each filled with
// a viewer's layers at a given scale about a given extent, eight text slots,
// optional scale bars, legends and plain boxes. Page positions are in
// millimetres from the paper's top-left corner.

#include "gis/types.h"

#include <QByteArray>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <array>
#include <optional>
#include <vector>

class QPainter;
class TGIS_ViewerWnd;

// A text slot of a template.
struct TGIS_TemplateText {
    QRectF Rect;                          // position on the paper, mm
    double FontSize = 10;                 // points
    bool Bold = false;                    // bold face
    Qt::Alignment Align = Qt::AlignLeft;  // horizontal alignment in Rect
    std::optional<QString> TemplateValue; // the text written in the template, which wins
};

// A map slot of a template and what goes with it.
struct TGIS_TemplateMap {
    QRectF Rect;                    // map frame, mm
    double FrameWidth = 0.3;        // frame line, mm (0: none)
    std::optional<QRectF> ScaleBar; // scale bar of this map, mm
    std::optional<QRectF> Legend;   // legend of this map's layers, mm
};

// A template as read from its file.
struct TGIS_Template {
    static constexpr int SlotCount = 2; // map slots 1 and 2
    static constexpr int TextCount = 8; // text slots 1 to 8

    QPageSize PageSize{QPageSize::A4};                             // paper
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;  // paper orientation
    std::array<std::optional<TGIS_TemplateMap>, SlotCount> Maps;   // index 0 = slot 1
    std::array<std::optional<TGIS_TemplateText>, TextCount> Texts; // index 0 = TEXT1
    std::vector<std::pair<QRectF, double>> Boxes;                  // decoration: rect mm, line mm

    // The paper size in millimetres with the orientation applied.
    QSizeF PaperMillimetres() const;
    // The page layout of the paper, without margins.
    QPageLayout Layout() const;

    // The factor the page is drawn at on a paper of paperMm (width and height
    // as it lies in the printer): 1 when the page fits on it (a paper up to
    // FitSlackMm shorter in a direction counts as fitting, so that a printer's
    // own rounding of a paper's size shrinks nothing), else the largest factor
    // below 1 at which the whole page fits.
    double FitOnto(const QSizeF& paperMm) const;

    // How much a paper may fall short of the page and still count as holding it, mm.
    static constexpr double FitSlackMm = 1;
};

// Reads a template from its bytes (UTF-8, a byte-order mark allowed); path
// only names the file in messages. Raises EGIS_Exception with a Japanese
// message naming the file and the line for anything it cannot read: no "=",
// an unknown key, a key twice, a bad number or rectangle, an unknown paper,
// bytes that are not UTF-8, a text slot without its position, no map slot.
TGIS_Template ParsePrintTemplate(const QByteArray& bytes, const QString& path);

// Reads the template file at path. Raises EGIS_Exception when the file is
// missing or unreadable and as ParsePrintTemplate.
TGIS_Template ReadPrintTemplate(const QString& path);

// One print job through a template: the template path, two viewer slots
// (viewer, scale, extent) and eight texts. Slots and texts count from 1; an
// index outside 1..2 or 1..8 is ignored by the setters and gives the empty
// value from the getters.
class TGIS_TemplatePrint {
public:
    TGIS_TemplatePrint() = default;

    // Full path of the template file; read at the first drawing.
    QString TemplatePath() const { return m_templatePath; }
    // Sets the template file; a template read before is dropped.
    void SetTemplatePath(const QString& path);

    // The viewer of a map slot; nullptr when unset or destroyed.
    TGIS_ViewerWnd* GIS_Viewer(int slot) const;
    // Sets the viewer of a map slot (not owned; nullptr clears it).
    void SetGIS_Viewer(int slot, TGIS_ViewerWnd* viewer);

    // Print scale of a map slot as a ratio (paper length over ground length,
    // 0.002 at 1/500). 0 (the start value), a negative or a non-finite value
    // fits the slot's extent into the frame instead.
    double GIS_ViewerScale(int slot) const;
    // Sets the print scale of a slot.
    void SetGIS_ViewerScale(int slot, double scale);

    // The map area of a slot in the viewer's map units: its centre is the
    // centre of the frame (and with no usable scale it is fitted into the
    // frame). Minimum and maximum are taken as they stand. Empty (the start
    // value): the viewer's visible extent.
    TGIS_Extent GIS_ViewerExtent(int slot) const;
    // Sets the map area of a slot.
    void SetGIS_ViewerExtent(int slot, const TGIS_Extent& extent);

    // Text n as given by the caller; the template's own text for slot n, when
    // it has one, is printed instead.
    QString Text(int n) const;
    // Sets text n.
    void SetText(int n, const QString& text);

    // Marks text n as stating the print scale `ratio` (a ratio as
    // GIS_ViewerScale; 0, the start value: it states none). When the page is
    // drawn smaller than the template's paper, such a text is written as the
    // scale the map then has, in the text's own form: "1/N" when it holds a
    // "/", "1:N" when it holds a ":", the ratio as a number when it is one,
    // else "1/N".
    void SetTextScale(int n, double ratio);

    // The scale of slot n's map on the template's own paper: its print scale,
    // or the scale that fits its extent into the frame when it has none. 0
    // for a slot without frame, viewer or usable extent. Raises
    // EGIS_Exception when the template cannot be read.
    double PageScale(int n);

    // The template, read from TemplatePath at the first call. Raises
    // EGIS_Exception as ReadPrintTemplate (and again at the next call).
    const TGIS_Template& Template();

    // Draws the page: paper is the paper's rectangle in the painter's device
    // pixels, dpi the device's pixels per inch and paperMm the paper's size
    // as its page layout states it (the device's rectangle is that size in
    // whole pixels). The page is centred on the paper at its true size, or
    // at Template().FitOnto(paperMm) when the paper is smaller; then the
    // scale bars and the texts that state a scale (SetTextScale) give the
    // scale the maps have on this paper. The maps are drawn from the
    // viewers' layers as pictures of at most MaxMapDpi. Raises EGIS_Exception
    // when the template cannot be read.
    void DrawPage(QPainter& painter, const QRectF& paper, double dpi, const QSizeF& paperMm);
    // The same on the paper whose size the rectangle gives.
    void DrawPage(QPainter& painter, const QRectF& paper, double dpi);

    // The highest resolution (dots per inch) at which map pictures are drawn.
    static constexpr double MaxMapDpi = 300;

private:
    struct Slot {
        QPointer<TGIS_ViewerWnd> Viewer;
        double Scale = 0;
        TGIS_Extent Extent = TGIS_Extent::Empty();
        bool ExtentSet = false;
    };
    Slot* slot(int n);
    const Slot* slot(int n) const;
    // The print extent of slot n: the one set, else its viewer's visible extent.
    TGIS_Extent printExtent(int n) const;
    // The text printed in slot n on a page drawn at factor fit.
    QString pageText(int n, double fit) const;

    QString m_templatePath;
    std::optional<TGIS_Template> m_template;
    std::array<Slot, TGIS_Template::SlotCount> m_slots;
    std::array<QString, TGIS_Template::TextCount> m_texts;
    std::array<double, TGIS_Template::TextCount> m_textScales{};
};
