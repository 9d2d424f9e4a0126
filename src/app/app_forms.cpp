/*
 * Builds the program's forms in a fixed order and tears them down in reverse, guarded by m_created
 * so that a second create or destroy call does nothing. Every creation and destruction handler
 * runs through platform::runShowingErrors, so one failing handler does not stop the sequence. The
 * main window is held from showing for the whole creation and released only after the print form
 * exists.
 */
#include "app/app_forms.h"

#include "app/main_form.h"
#include "app/program_end.h"
#include "login/auth_user_form.h"
#include "mapwindow/map_window.h"
#include "mapwindow/window_state.h"
#include "platform/message_box.h"
#include "print/print_form.h"
#include "search/search_element_form.h"
#include "settings/settings_form.h"
#include "update/version_form.h"
#include "util/progress_form.h"

#include <QPointer>

namespace app {
namespace {

// Deletes whatever the guarded pointer still points at (nothing when the form is already gone,
// since data() is then null) and clears the pointer.
template <typename Form> void destroyForm(QPointer<Form>& form) {
    delete form.data();
    form = nullptr;
}

} // namespace

AppForms::~AppForms() {
    destroy();
}

void AppForms::create(const QStringList& arguments) {
    if (m_created)
        return;
    m_created = true;
    ResetWindowState();
    ResetProgramEnd();
    CommandLineArguments = arguments;

    frmMain = new TfrmMain;
    frmMain->HoldShowing(true);
    platform::runShowingErrors([] { frmMain->FormCreate(); });

    new TfrmSettings(frmMain);
    platform::runShowingErrors([] { frmSettings->FormCreate(); });

    frmChildGIS1 = new TfrmChildGIS1(frmMain->ClientArea);
    platform::runShowingErrors([] { frmChildGIS1->FormCreate(); });

    frmChildGIS2 = new TfrmChildGIS2(frmMain->ClientArea);
    platform::runShowingErrors([] { frmChildGIS2->FormCreate(); });

    frmVersion = new TfrmVersion(frmMain);
    new TfrmSearchElement(frmMain);
    new TfrmPrint(frmMain);
    platform::runShowingErrors([] { frmPrint->FormCreate(); });
    frmMain->HoldShowing(false);
}

void AppForms::destroy() {
    if (!m_created)
        return;
    m_created = false;
    // Each FormDestroy runs only while its form still exists, and before that form is deleted, so
    // the handler works on the live form.
    if (frmPrint)
        platform::runShowingErrors([] { frmPrint->FormDestroy(); });
    destroyForm(frmPrint);
    destroyForm(frmSearchElement);
    destroyForm(frmVersion);

    if (frmChildGIS2)
        platform::runShowingErrors([] { frmChildGIS2->FormDestroy(); });
    destroyForm(frmChildGIS2);
    if (frmChildGIS1)
        platform::runShowingErrors([] { frmChildGIS1->FormDestroy(); });
    destroyForm(frmChildGIS1);

    if (frmSettings)
        platform::runShowingErrors([] { frmSettings->FormDestroy(); });
    delete frmSettings;

    {
        QPointer<TfrmAuthUser> login = frmAuthUser;
        destroyForm(login);
    }
    destroyForm(frmProgress);
    if (frmMain)
        platform::runShowingErrors([] { frmMain->FormDestroy(); });
    destroyForm(frmMain);
}

} // namespace app
