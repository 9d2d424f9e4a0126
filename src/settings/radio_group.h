#pragma once

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace settings {

// A captioned group of radio buttons chosen by item index, laid out in
// columns, as the settings and print forms use them.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    // caption: the group's caption; items: one button per text, in order;
    // columns: buttons per row (at least 1).
    TRadioGroup(const QString& caption, const QStringList& items, int columns,
                QWidget* parent = nullptr);

    // The chosen item, -1 when none is chosen.
    int itemIndex() const;

    // Chooses item index. Below -1 gives no choice and past the end gives the
    // last item; -1 clears the choice.
    void setItemIndex(int index);

    // Number of items.
    int count() const { return static_cast<int>(m_buttons.size()); }

    // The button of item index (0-based); nullptr outside the list.
    QRadioButton* button(int index) const;

signals:
    // The user or the program chose another item (index, -1 for none).
    void itemIndexChanged(int index);

private:
    QButtonGroup* m_group;
    std::vector<QRadioButton*> m_buttons;
};

} // namespace settings
