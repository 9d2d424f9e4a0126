#pragma once

// The print form: prints both map windows through a template. For now it
// holds what the map windows reach: the window that opened it, the four
// coordinate boxes of the print area, and the button that arms the
// print-area rectangle in that window.

#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

class TfrmPrint : public QWidget {
    Q_OBJECT
public:
    // Builds the form hidden, as a tool window over parent (the main window),
    // and makes it the one frmPrint names.
    explicit TfrmPrint(QWidget* parent = nullptr);
    ~TfrmPrint() override;

    // "マウスドラッグで指定": arms the print-area rectangle in the map window
    // named by Called_from ("GIS1" window 1, anything else window 2): its click
    // mode becomes the rectangle mode, its viewer goes to Select and its
    // corners and operation_count are cleared. A missing window: nothing.
    void bbtnSelectByMouseDragClick();

    // "GIS1" or "GIS2": the map window whose print button showed the form
    // last; empty until then.
    QString Called_from;

    // The print area in map units as text ("%.3f", the locale's decimal
    // separator): smaller X, smaller Y, larger X, larger Y.
    QLineEdit* editXmin = nullptr;
    QLineEdit* editYmin = nullptr;
    QLineEdit* editXmax = nullptr;
    QLineEdit* editYmax = nullptr;
    QPushButton* bbtnSelectByMouseDrag = nullptr;
};

// The one print form; null before it is created and after it is gone.
inline QPointer<TfrmPrint> frmPrint;
