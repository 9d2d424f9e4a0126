#pragma once

#include <QApplication>

namespace app {

// The application object: an error that leaves an event handler uncaught ends
// that user action only; its message is shown in an error box and the
// program goes on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Loads Qt's own Japanese texts (file and input dialogs, standard buttons)
// from the translations folder of the Qt installation and installs them in
// app; returns false and leaves English texts when the file is missing.
bool installQtTranslation(QCoreApplication& app);

// Creates the forms in their fixed order with arguments as the command line
// (without the program name), shows the main window unless a login is
// pending and runs the message loop of the existing application object;
// destroys the forms (writing the ini file) when the loop ends. An end asked
// for while the forms were created skips the showing, and the loop ends at
// its first turn. Returns the loop's exit status.
int runMainLoop(const QStringList& arguments);

// Initialises the application and runs runMainLoop with the program's
// arguments. Returns the program's exit status.
int runApplication(int argc, char* argv[]);

} // namespace app
