#pragma once

// The test hook's view of the widgets (TestHook.h): finding them by
// objectName, describing them as JSON, and acting on them as a user does,
// through the window's own event handling.
//
// Main thread only.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class QAbstractSlider;
class QAction;
class QComboBox;
class QKeySequence;
class QLineEdit;
class QMessageBox;
class QWidget;

namespace ui::hook {

// A widget a request names, or why there is none.
struct Found {
    QWidget *widget = nullptr;
    QString error;
};

// The top-level window "in" names: an objectName, "@modal" or "@active".
Found window(const QString &in);

// The widget of the objectName path ("a/b": b a descendant of a), within
// the window "in" names or, when "in" is empty, anywhere. Of several
// matches the one shown is taken.
Found widget(const QString &path, const QString &in);

// An action (a menu item) of that objectName among the actions of the
// window "in" names, or of every top-level window; the window it was found
// in goes to *window.
QAction *action(const QString &name, const QString &in, QWidget **window, QString *error);

// The active modal window when it is a message box.
QMessageBox *activeAlert(QString *error);

QJsonObject describe(QWidget *widget);
QJsonObject describeAlert(QMessageBox *alert);
// The top-level windows shown now.
QJsonArray shownWindows();

// Why a user could not act on the widget now ("" when they could): hidden,
// disabled, its window not shown or blocked by a modal window.
QString unusable(QWidget *widget);
// unusable(), and also why a click at its centre would not reach it.
QString unclickable(QWidget *widget);

// A mouse move, press and release of the left button at the widget's
// centre, sent to its window, which hands them on as it does a user's.
void click(QWidget *widget);
// The text selected and replaced by the characters typed one by one (an
// empty text: the selection deleted); the line edit's validator sees each.
void typeText(QLineEdit *edit, const QString &text);
// Pressed, moved to the value and released.
void dragSlider(QAbstractSlider *slider, int value);
// The item made current and activated.
void chooseItem(QComboBox *combo, int index);
// Each key pressed and released on the target; a key that is the shortcut
// of exactly one enabled action in the target's window triggers it.
void pressKeys(QWidget *target, const QKeySequence &keys);
// The widget as a PNG image.
QByteArray grabPng(QWidget *widget);

} // namespace ui::hook
