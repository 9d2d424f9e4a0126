#pragma once

#include <QStringList>

namespace app {

// The program's long-lived forms, created in their fixed order and destroyed
// in the reverse order. Each form's creation handler runs before the next
// form is made, each destruction handler just before its form goes; an error
// in either handler is shown and skips the rest of that handler only. Tests
// build and tear down the whole set in-process with this class.
class AppForms {
public:
    AppForms() = default;
    // Destroys the forms when they still exist.
    ~AppForms();
    AppForms(const AppForms&) = delete;
    AppForms& operator=(const AppForms&) = delete;

    // Resets the shared window state and any earlier request to end the
    // program, takes arguments as the command line (without the program name)
    // and creates: main window, settings form, map window 1, map window 2,
    // About box, search form, print form. The main window cannot be shown
    // before the last of them exists. Does nothing when the forms exist
    // already.
    void create(const QStringList& arguments);
    // Runs the destruction handlers and destroys the forms in reverse order
    // (this is where the ini file is written). Does nothing when there are none.
    void destroy();
    // Whether the forms exist.
    bool isCreated() const { return m_created; }

private:
    bool m_created = false;
};

} // namespace app
