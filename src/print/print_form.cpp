#include "print/print_form.h"

#include "gis/viewer.h"
#include "mapwindow/map_window.h"
#include "mapwindow/window_state.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmPrint::TfrmPrint(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("frmPrint"));
    setWindowTitle(QStringLiteral("印刷"));

    auto* column = new QVBoxLayout(this);
    auto* extentGroup = new QGroupBox(QStringLiteral("印刷範囲"), this);
    extentGroup->setObjectName(QStringLiteral("grpTargetExtent"));
    auto* grid = new QGridLayout(extentGroup);
    const struct {
        QLineEdit** edit;
        const char* name;
        QString label;
        int row;
        int column;
    } edits[] = {
        {&editXmin, "editXmin", QStringLiteral("Xmin"), 0, 0},
        {&editYmin, "editYmin", QStringLiteral("Ymin"), 1, 0},
        {&editXmax, "editXmax", QStringLiteral("Xmax"), 0, 2},
        {&editYmax, "editYmax", QStringLiteral("Ymax"), 1, 2},
    };
    for (const auto& e : edits) {
        *e.edit = new QLineEdit(extentGroup);
        (*e.edit)->setObjectName(QLatin1String(e.name));
        grid->addWidget(new QLabel(e.label, extentGroup), e.row, e.column);
        grid->addWidget(*e.edit, e.row, e.column + 1);
    }
    bbtnSelectByMouseDrag = new QPushButton(QStringLiteral("マウスドラッグで指定"), extentGroup);
    bbtnSelectByMouseDrag->setObjectName(QStringLiteral("bbtnSelectByMouseDrag"));
    grid->addWidget(bbtnSelectByMouseDrag, 2, 0, 1, 4);
    column->addWidget(extentGroup);
    column->addStretch(1);

    connect(bbtnSelectByMouseDrag, &QPushButton::clicked, this,
            [this] { bbtnSelectByMouseDragClick(); });
    frmPrint = this;
}

TfrmPrint::~TfrmPrint() = default;

void TfrmPrint::bbtnSelectByMouseDragClick() {
    const int windowNo = Called_from == QLatin1String("GIS1") ? 1 : 2;
    TfrmChildGIS* window = MapWindow(windowNo);
    if (!window)
        return;
    ClickMode(windowNo) = QStringLiteral("PRINTAREA_SELECT_RECTANGLE_%1").arg(windowNo);
    window->Viewer()->SetMode(TGIS_ViewerMode::Select);
    window->oldPos1 = QPoint(0, 0);
    window->oldPos2 = QPoint(0, 0);
    window->operation_count = 0;
}
