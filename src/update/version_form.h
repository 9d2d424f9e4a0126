#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>

class QLabel;
class QPushButton;

// The maker's company name, a build setting (QUENLOW_COMPANY_NAME).
QString MakerCompanyName();
// The maker's home page, a build setting (QUENLOW_HOMEPAGE_URL); empty when
// the build set none.
QUrl MakerHomePage();

// The About box: product name, the program's file version and a button that
// opens the maker's home page. Created once at start-up and kept to the end;
// closing only hides it.
class TfrmVersion : public QDialog {
    Q_OBJECT
public:
    // mainWindow: the window the box is centred over when first shown (may be
    // null). companyName: the web button's caption. homePage: the page the
    // web button opens; an empty or invalid address makes the button do
    // nothing.
    explicit TfrmVersion(QWidget* mainWindow = nullptr,
                         const QString& companyName = MakerCompanyName(),
                         const QUrl& homePage = MakerHomePage());

    // Hides the box; it is shown again, where it was, next time.
    void bbtnCloseClick();
    // Opens the home page in the user's web browser; a failure is not
    // reported and the box stays open.
    void bbtnOpenWebsiteClick();

    QLabel* Label4 = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* bbtnOpenWebsite = nullptr;
    QPushButton* bbtnClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QUrl m_homePage;
};

// The About box from start-up to program end (null before it is created).
extern QPointer<TfrmVersion> frmVersion;

// What the menu item "バージョン情報(&V)" does: sets the box's version text to
// "Ver " and the program's FileVersion, then shows the box modeless (an open
// box is brought to the front with the new text). When the version table
// cannot be read the error is shown in a message box over the box's parent and
// the box is not shown. A null box does nothing.
void ShowVersionBox(TfrmVersion* box);
