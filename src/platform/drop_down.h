#pragma once

// Drop-down lists that show every item whole.

class QComboBox;
class QWidget;

namespace platform {

// The width a drop-down list of combo needs to show each of its items whole
// (the items as the list draws them, with its frame and a scroll bar).
int dropDownWidthForItems(const QComboBox* combo);

// Keeps the drop-down list of every combo box under form (form included) at
// least as wide as its items need, now and whenever the items change. The
// list is otherwise only as wide as its box, and a long item was elided.
void keepDropDownItemsWhole(QWidget* form);

} // namespace platform
