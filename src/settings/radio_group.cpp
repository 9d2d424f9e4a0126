/*
 * Builds TRadioGroup as a QGroupBox with one radio button per item, in an exclusive QButtonGroup
 * whose ids are the item indexes, so checkedId is the chosen index and idToggled is forwarded as
 * itemIndexChanged.
 */
#include "settings/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>

namespace settings {

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns,
                         QWidget* parent)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this)) {
    // At least one column keeps i / columns defined; e.g. five items in two columns place item 4
    // at row 2, column 0.
    columns = std::max(columns, 1);
    auto* layout = new QGridLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        m_group->addButton(button, i);
        layout->addWidget(button, i / columns, i % columns);
        m_buttons.push_back(button);
    }
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A change of choice toggles two buttons, and only the one that becomes checked is
        // forwarded, so one choice emits one signal.
        if (checked)
            emit itemIndexChanged(id);
    });
}

int TRadioGroup::itemIndex() const {
    return m_group->checkedId();
}

void TRadioGroup::setItemIndex(int index) {
    // For example, with two items, 7 becomes 1 and -5 becomes -1; the same index as now emits
    // nothing.
    index = std::clamp(index, -1, count() - 1);
    if (index == itemIndex())
        return;
    if (index >= 0) {
        m_buttons[static_cast<size_t>(index)]->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its last button.
    m_group->setExclusive(false);
    for (QRadioButton* button : m_buttons) {
        const QSignalBlocker blocker(button);
        button->setChecked(false);
    }
    m_group->setExclusive(true);
    emit itemIndexChanged(-1);
}

QRadioButton* TRadioGroup::button(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return m_buttons[static_cast<size_t>(index)];
}

} // namespace settings
