#include "platform/drop_down.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace platform {
namespace {

void fitListToItems(QComboBox* combo) {
    combo->view()->setMinimumWidth(dropDownWidthForItems(combo));
}

} // namespace

int dropDownWidthForItems(const QComboBox* combo) {
    const QAbstractItemView* view = combo->view();
    const QFontMetrics metrics(view->font());
    int widest = 0;
    for (int row = 0; row < combo->count(); ++row) {
        // A list item is its text padded as the style pads it (check mark
        // column, borders); the box itself reckons with the text alone.
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = QRect(QPoint(), metrics.size(0, combo->itemText(row)));
        const QModelIndex index =
            combo->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
        widest = std::max(widest, view->itemDelegate()->sizeHint(option, index).width());
    }
    // The list gets its frame when it is first shown; before that its frame
    // width is the style's default.
    const int frame =
        std::max(view->frameWidth(),
                 view->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, view));
    // Room for a scroll bar always: the list also scrolls when the screen
    // leaves it less height than its items need.
    return widest + 2 * frame +
           view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
}

void keepDropDownItemsWhole(QWidget* form) {
    QList<QComboBox*> combos = form->findChildren<QComboBox*>();
    if (auto* self = qobject_cast<QComboBox*>(form))
        combos.prepend(self);
    for (QComboBox* combo : combos) {
        fitListToItems(combo);
        QAbstractItemModel* model = combo->model();
        const auto refit = [combo] { fitListToItems(combo); };
        QObject::connect(model, &QAbstractItemModel::rowsInserted, combo, refit);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, combo, refit);
        QObject::connect(model, &QAbstractItemModel::dataChanged, combo, refit);
        QObject::connect(model, &QAbstractItemModel::modelReset, combo, refit);
    }
}

} // namespace platform
