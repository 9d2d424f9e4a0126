#pragma once

// The print preview: a widget that shows a print manager's page as it will
// come out, and the simple preview component that opens it in a modal
// window with commands to print, set up the printer and turn pages.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QDialog;
class TGIS_PrintManagerAbstract;
class TGIS_ViewerWnd;

// Shows one page picture fitted into the widget on a grey desk.
class TGIS_PrintPreviewWidget : public QWidget {
    Q_OBJECT
public:
    explicit TGIS_PrintPreviewWidget(QWidget* parent = nullptr);

    // The page shown; a null picture shows the empty desk.
    const QImage& Page() const { return m_page; }
    // Sets the page picture (any resolution; it is scaled to fit).
    void SetPage(const QImage& page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_page;
};

// The simple print-preview component: not a visible control itself; Preview
// opens the preview window.
class TGIS_ControlPrintPreviewSimple : public QObject {
    Q_OBJECT
public:
    explicit TGIS_ControlPrintPreviewSimple(QObject* parent = nullptr);
    ~TGIS_ControlPrintPreviewSimple() override;

    // Title of the preview window ("Print Preview" at start).
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption) { m_caption = caption; }

    // The viewer the preview belongs to; the window opens only when one is
    // set. A destroyed viewer counts as none.
    TGIS_ViewerWnd* GIS_Viewer() const { return m_viewer.data(); }
    void SetGIS_Viewer(TGIS_ViewerWnd* viewer) { m_viewer = viewer; }

    // Opens the preview window of manager modally, maximised, over the
    // viewer's window and returns when the user closes it. It shows the page
    // on the paper the print will use (the current printer's, shrunk to fit
    // as the print shrinks it; the template's own with no printer installed)
    // and names that paper. Its "印刷" command prints on GisPrinter(); when the
    // template's page does not fit the printer's paper it first asks whether
    // to print it smaller, naming both papers and the scale the maps would
    // have. With no printer installed it asks for a PDF file instead (the
    // template's paper), adds ".pdf" to a name without extension and tells
    // where it wrote the file. "プリンタの設定" runs the printer setup on
    // GisPrinter() and shows the page again on the paper chosen.
    // Errors of printing are shown in a message box there. Without a viewer:
    // returns at once. Raises EGIS_Exception when the first page cannot be
    // drawn (an unreadable template); the window is then not opened.
    void Preview(TGIS_PrintManagerAbstract& manager);

    // Called with the preview window once it is shown, before it waits for
    // the user (tests close it from here). Empty: nothing is called.
    static void SetShownHook(std::function<void(QDialog*)> hook);

private:
    QString m_caption = QStringLiteral("Print Preview");
    QPointer<TGIS_ViewerWnd> m_viewer;
};
