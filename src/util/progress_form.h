#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

// A small always-on-top window with a title, a one-line message and a bar,
// shown while a long operation runs on the GUI thread. Created once by the
// main window and reused: showing and hiding never create or destroy it.
class TfrmProgress : public QWidget {
    Q_OBJECT
public:
    // Shows itself at once with its initial texts ("しばらくお待ちください", "--").
    explicit TfrmProgress(QWidget* parent = nullptr);

    QLabel* labelTitle;
    QLabel* labelMessage;
    QProgressBar* ProgressBar1;

    // Sets the bar to position of maximum (maximum < 1 counts as 1; a
    // position outside 0..maximum is clamped: above the maximum a full bar).
    void setBar(int position, int maximum);

    // The form's own release at program end; hiding is all that is left to
    // do, the owner destroys it.
    void Release();
};

// The one progress form; null before the main window made it and after it
// was destroyed.
inline QPointer<TfrmProgress> frmProgress;

// Shows the progress form: a non-empty title or message replaces the label's
// text (an empty one keeps the previous text), the bar goes to position of
// maximum, the form is shown and raised, and the event queue is pumped once
// so that it repaints. Without a progress form nothing happens.
void ShowProgress(const QString& title, const QString& message, int position, int maximum);

// Hides the progress form (it is not destroyed), then pumps the event queue
// once. A hidden form or none: only the pumping.
void HideProgress();
