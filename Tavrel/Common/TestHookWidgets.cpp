/*
 * Finds widgets, windows and actions by objectName, describes them as JSON and plays user input on
 * them. Widget and window lookups return a pointer or an error text and settle several matches
 * through choose(). unusable() and unclickable() give the reason to refuse an input; callers ask
 * them first, because click(), typeText() and the other input functions do not repeat those
 * checks. Input may run program code that deletes its target, so these functions hold a QPointer
 * and test it between steps. Nothing is cached: lookups read QApplication's current widget lists
 * and modal state.
 */
#include "Tavrel/Common/TestHookWidgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImageWriter>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QWindow>

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace ui::hook {

namespace {

// Rows an item view's description carries at most.
constexpr int kMaxRows = 1000;

// The widget's own C++ class (a widget class without Q_OBJECT has its base's
// meta-object).
QString className(const QWidget *widget) {
    // typeid of the dereferenced pointer gives the dynamic class, so a QPushButton passed as a
    // QWidget is still named "QPushButton".
    const char *mangled = typeid(*widget).name();
    int status = -1;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 ? demangled : mangled);
    // The demangler allocates with malloc and returns null on failure, which free() accepts. The
    // QString already has its own copy.
    std::free(demangled);
    return name;
}

QString describeName(const QWidget *widget) {
    const QString name = widget->objectName();
    return QStringLiteral("%1 (%2)").arg(name.isEmpty() ? QStringLiteral("unnamed") : name,
                                         className(widget));
}

// Of several widgets, the one to take: the only one, else the only one
// shown.
Found choose(const QList<QWidget *> &matches, const QString &path, const QString &in) {
    const QString where = in.isEmpty() ? QString() : QStringLiteral(" in %1").arg(in);
    if (matches.isEmpty())
        return {nullptr, QStringLiteral("no widget named %1%2").arg(path, where)};
    // A single match is returned even when hidden, so that it can be described; refusing it for
    // input is left to unusable().
    if (matches.size() == 1)
        return {matches.front(), {}};
    QList<QWidget *> shown;
    for (QWidget *match : matches)
        if (match->isVisible())
            shown.push_back(match);
    // If three pages each have an "mNext" and one page is shown, that one is taken. With none or
    // two shown, the error gives both counts.
    if (shown.size() == 1)
        return {shown.front(), {}};
    return {nullptr, QStringLiteral("%1 widgets named %2%3, %4 of them shown: name one by its "
                                    "path or window")
                         .arg(matches.size())
                         .arg(path, where)
                         .arg(shown.size())};
}

QJsonObject geometryOf(const QWidget *widget) {
    // Two frames of reference: a window's position is on the screen, without its frame, while a
    // child's is measured from the top left of its window.
    const QPoint origin = widget->isWindow() ? widget->geometry().topLeft()
                                             : widget->mapTo(widget->window(), QPoint(0, 0));
    return {{"x", origin.x()},
            {"y", origin.y()},
            {"width", widget->width()},
            {"height", widget->height()}};
}

QString textOf(const QWidget *widget) {
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentText();
    if (auto *box = qobject_cast<const QMessageBox *>(widget))
        return box->text();
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return spin->text();
    // Reaches widgets of other classes that declare a "text" property. Without one, a window falls
    // back to its title and anything else to an empty string.
    const QVariant text = widget->property("text");
    if (text.canConvert<QString>())
        return text.toString();
    return widget->isWindow() ? widget->windowTitle() : QString();
}

QJsonValue valueOf(const QWidget *widget) {
    if (auto *slider = qobject_cast<const QAbstractSlider *>(widget))
        return slider->value();
    if (auto *bar = qobject_cast<const QProgressBar *>(widget))
        return bar->value();
    bool number = false;
    // An unknown property gives an invalid variant, which fails the conversion; the null result
    // then makes describe() leave "value" out. A spin box showing 7 is read here as well.
    const double value = widget->property("value").toDouble(&number);
    return number ? QJsonValue(value) : QJsonValue();
}

QJsonArray rowsOf(const QAbstractItemView *view) {
    QJsonArray rows;
    const QAbstractItemModel *model = view->model();
    if (!model)
        return rows;
    // Rows are read directly below the view's root index; deeper levels of a tree are not visited.
    const QModelIndex root = view->rootIndex();
    // A model of 5000 rows gives its first 1000, with nothing in the answer to mark the cut.
    const int count = std::min(model->rowCount(root), kMaxRows);
    for (int row = 0; row < count; ++row) {
        QJsonArray cells;
        for (int column = 0; column < model->columnCount(root); ++column)
            cells.append(model->index(row, column, root).data(Qt::DisplayRole).toString());
        rows.append(cells);
    }
    return rows;
}

bool isModalBlocked(const QWidget *widget) {
    const QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    // Climbs from window to parent window. A popup whose parent sits in the modal dialog reaches
    // the dialog and stays usable; the main window beneath it reaches the end and is blocked.
    for (const QWidget *window = widget->window(); window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr)
        if (window == modal)
            return false;
    return true;
}

void sendMouse(QWindow *window, QEvent::Type type, const QPointF &inWindow, const QPointF &global,
               Qt::MouseButton button, Qt::MouseButtons buttons) {
    // The receiver is the window itself, so its local and scene positions are the same point.
    // sendEvent() delivers before it returns, so the event can live on the stack.
    QMouseEvent event(type, inWindow, inWindow, global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

// The text a key types (a printable key without Ctrl or Alt), "" for others.
QString typedText(QKeyCombination key) {
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers();
    const int code = key.key();
    // Such combinations are commands rather than text, so their events carry none.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    if (code == Qt::Key_Space)
        return QStringLiteral(" ");
    if (code > Qt::Key_Space && code <= Qt::Key_AsciiTilde) {
        const QChar character(code);
        // Letter codes are those of capitals: Qt::Key_A alone gives "a", with Shift "A". Digits
        // are the same either way.
        return (modifiers & Qt::ShiftModifier) ? QString(character) : QString(character).toLower();
    }
    if (code == Qt::Key_Return || code == Qt::Key_Enter)
        return QStringLiteral("\r");
    return {};
}

void sendKey(QWidget *target, int code, Qt::KeyboardModifiers modifiers, const QString &text) {
    QPointer<QWidget> alive(target);
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    // The press may have deleted the target, as Return in a dialog can, and there is then nothing
    // left to release the key on.
    if (!alive)
        return;
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

// The one enabled action of the window with the key as a shortcut.
QAction *shortcutAction(QWidget *window, const QKeySequence &key) {
    QList<QAction *> found;
    // Children are the actions owned within the window, actions() those added to it from anywhere;
    // one that is in both lists is counted once.
    QList<QAction *> actions = window->findChildren<QAction *>();
    actions += window->actions();
    for (QAction *action : actions)
        if (action->isEnabled() && action->shortcuts().contains(key) && !found.contains(action))
            found.push_back(action);
    // Two enabled actions with the same shortcut are ambiguous, so neither is taken and
    // pressKeys() sends the key to its target instead.
    return found.size() == 1 ? found.front() : nullptr;
}

} // namespace

Found window(const QString &in) {
    // The two "@" names are tested first, so a window with such an objectName cannot be reached by
    // it.
    if (in == QLatin1String("@modal")) {
        if (QWidget *modal = QApplication::activeModalWidget())
            return {modal, {}};
        return {nullptr, QStringLiteral("no modal window is open")};
    }
    if (in == QLatin1String("@active")) {
        if (QWidget *active = QApplication::activeWindow())
            return {active, {}};
        return {nullptr, QStringLiteral("no window is active")};
    }
    QList<QWidget *> matches;
    for (QWidget *each : QApplication::topLevelWidgets())
        if (each->objectName() == in)
            matches.push_back(each);
    Found found = choose(matches, in, {});
    if (!found.widget)
        found.error.replace(QStringLiteral("widget"), QStringLiteral("window"));
    return found;
}

Found widget(const QString &path, const QString &in) {
    // Empty parts are skipped: "a//b" means "a/b", and "/" alone names nothing.
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return {nullptr, QStringLiteral("no widget name given")};
    QWidget *scope = nullptr;
    if (!in.isEmpty()) {
        const Found found = window(in);
        if (!found.widget)
            return found;
        scope = found.widget;
    }
    // Widgets of the first name, then each next name among the descendants
    // (in the same window) of those found before.
    QList<QWidget *> matches;
    // Comparing window() keeps out a dialog owned by the scope, as a dialog is a window of its
    // own. The scope window itself can match the first name.
    for (QWidget *each : QApplication::allWidgets())
        if (each->objectName() == names.front() && (!scope || each->window() == scope))
            matches.push_back(each);
    for (qsizetype i = 1; i < names.size(); ++i) {
        QList<QWidget *> next;
        // For "a/b" where one "a" lies inside another, both find the same "b"; the contains() test
        // keeps it from counting as two matches.
        for (QWidget *parent : matches)
            for (QWidget *child : parent->findChildren<QWidget *>(names[i]))
                if (child->window() == parent->window() && !next.contains(child))
                    next.push_back(child);
        // Once a step finds nothing, the later ones have nothing to search, and choose() reports
        // the whole path as missing.
        matches = next;
    }
    return choose(matches, path, in);
}

// On success *window is set and *error left alone; on failure it is the other way round, so
// callers must look at the result first.
QAction *action(const QString &name, const QString &in, QWidget **window, QString *error) {
    QList<QWidget *> windows;
    if (in.isEmpty()) {
        windows = QApplication::topLevelWidgets();
    } else {
        const Found found = hook::window(in);
        if (!found.widget) {
            *error = found.error;
            return nullptr;
        }
        windows.push_back(found.widget);
    }
    QList<QAction *> matches;
    QWidget *foundIn = nullptr;
    for (QWidget *each : windows) {
        QList<QAction *> actions = each->findChildren<QAction *>(name);
        // Catches actions added to the window but owned by another object, which findChildren()
        // does not see.
        for (QAction *own : each->actions())
            if (own->objectName() == name)
                actions.push_back(own);
        for (QAction *match : actions)
            if (!matches.contains(match)) {
                matches.push_back(match);
                // An action shared by several windows counts once and belongs to the first window
                // it was met in.
                foundIn = each->window();
            }
    }
    const QString where = in.isEmpty() ? QString() : QStringLiteral(" in %1").arg(in);
    // Unlike choose(), this has no preference for what is shown: two matches are an error even if
    // one is hidden.
    if (matches.size() != 1) {
        *error = matches.isEmpty() ? QStringLiteral("no action named %1%2").arg(name, where)
                                   : QStringLiteral("%1 actions named %2%3: name the window")
                                         .arg(matches.size())
                                         .arg(name, where);
        return nullptr;
    }
    *window = foundIn;
    return matches.front();
}

QMessageBox *activeAlert(QString *error) {
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal) {
        *error = QStringLiteral("no alert is open");
        return nullptr;
    }
    auto *alert = qobject_cast<QMessageBox *>(modal);
    // The cast result is returned either way, so nullptr here comes with its error set.
    if (!alert)
        *error = QStringLiteral("the modal window %1 is not an alert").arg(describeName(modal));
    return alert;
}

// Keys past the common ones appear just where they apply: without "checked" the widget is no
// button, without "value" it has no number to give.
QJsonObject describe(QWidget *widget) {
    QJsonObject description{
        {"name", widget->objectName()},
        {"class", className(widget)},
        {"text", textOf(widget)},
        {"enabled", widget->isEnabled()},
        {"visible", widget->isVisible()},
        {"geometry", geometryOf(widget)},
        {"window", widget->window()->objectName()},
        {"toolTip", widget->toolTip()},
    };
    if (const QJsonValue value = valueOf(widget); !value.isNull())
        description["value"] = value;
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        description["checkable"] = button->isCheckable();
        description["checked"] = button->isChecked();
    }
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        QJsonArray items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        description["items"] = items;
        description["index"] = combo->currentIndex();
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(widget))
        description["rows"] = rowsOf(view);
    if (widget->isWindow()) {
        description["title"] = widget->windowTitle();
        description["modal"] = widget == QApplication::activeModalWidget();
        description["active"] = widget->isActiveWindow();
    }
    return description;
}

QJsonObject describeAlert(QMessageBox *alert) {
    QJsonArray buttons;
    for (QAbstractButton *button : alert->buttons())
        buttons.append(button->text());
    return {{"text", alert->text()},
            {"informativeText", alert->informativeText()},
            {"buttons", buttons},
            {"window", alert->objectName()}};
}

QJsonArray shownWindows() {
    QJsonArray windows;
    for (QWidget *each : QApplication::topLevelWidgets())
        if (each->isVisible())
            windows.append(describe(each));
    return windows;
}

// Returns the first reason found, or an empty string. isVisible() also holds for a widget that is
// scrolled away or covered; unclickable() deals with that.
QString unusable(QWidget *widget) {
    if (!widget->isVisible())
        return QStringLiteral("%1 is not shown").arg(describeName(widget));
    // isEnabled() is also false when a parent is disabled.
    if (!widget->isEnabled())
        return QStringLiteral("%1 is disabled").arg(describeName(widget));
    // The window handle is what click() sends its events to.
    if (!widget->window()->windowHandle())
        return QStringLiteral("the window of %1 is not shown").arg(describeName(widget));
    // isModalBlocked() returns true just when a modal window exists, so the pointer used in the
    // message is not null.
    if (isModalBlocked(widget))
        return QStringLiteral("%1 is blocked by the modal window %2")
            .arg(describeName(widget), describeName(QApplication::activeModalWidget()));
    return {};
}

QString unclickable(QWidget *widget) {
    if (QString problem = unusable(widget); !problem.isEmpty())
        return problem;
    QWidget *window = widget->window();
    // childAt() finds children, so it could not return the window itself and the test below would
    // fail.
    if (widget == window)
        return {};
    // The same point click() uses, so check and click agree. A 100 by 30 widget has it at (49,
    // 14), as QRect halves the last pixel's coordinates, 99 and 29, rounding down.
    const QPoint centre = widget->mapTo(window, widget->rect().center());
    QWidget *reached = window->childAt(centre);
    // A child of the widget at that point is fine. A null result means that the window's own
    // surface lies there, as when the widget is scrolled out of view.
    if (reached != widget && !widget->isAncestorOf(reached))
        return QStringLiteral("a click at the centre of %1 reaches %2")
            .arg(describeName(widget), reached ? describeName(reached) : describeName(window));
    return {};
}

// Sends the events to the window, which passes them to the widget under the point as it does for a
// real mouse. The release may not return for long if the click opens a modal window.
void click(QWidget *widget) {
    QWidget *top = widget->window();
    QWindow *window = top->windowHandle();
    if (!window)
        return;
    const QPoint centre = widget->rect().center();
    const QPointF inWindow = widget->mapTo(top, centre);
    const QPointF global = widget->mapToGlobal(centre);
    // Guards the window rather than the widget, as the window is what each event is sent to.
    QPointer<QWindow> alive(window);
    sendMouse(window, QEvent::MouseMove, inWindow, global, Qt::NoButton, Qt::NoButton);
    if (alive)
        sendMouse(window, QEvent::MouseButtonPress, inWindow, global, Qt::LeftButton,
                  Qt::LeftButton);
    // The buttons argument is the state after the event, so the release names the left button but
    // reports none held.
    if (alive)
        sendMouse(window, QEvent::MouseButtonRelease, inWindow, global, Qt::LeftButton,
                  Qt::NoButton);
}

void typeText(QLineEdit *edit, const QString &text) {
    QPointer<QLineEdit> alive(edit);
    edit->setFocus(Qt::OtherFocusReason);
    // With the old text selected, the first key replaces it and the others append.
    edit->selectAll();
    if (text.isEmpty()) {
        // Empty text has no key to replace the selection with, so Backspace deletes it.
        sendKey(edit, Qt::Key_Backspace, Qt::NoModifier, {});
        return;
    }
    for (const QChar character : text) {
        if (!alive)
            return;
        const char16_t unit = character.unicode();
        // Key codes of letters are those of capitals, so "a" becomes 0x41, Qt::Key_A. Characters
        // outside printable ASCII have no code here, but the event still carries their text, which
        // is what the edit inserts.
        const int code =
            unit >= 0x20 && unit < 0x7f ? QChar(unit).toUpper().unicode() : int(Qt::Key_unknown);
        sendKey(edit, code, Qt::NoModifier, QString(character));
    }
}

void dragSlider(QAbstractSlider *slider, int value) {
    QPointer<QAbstractSlider> alive(slider);
    // Pressing first makes the move count as a drag, with sliderMoved emitted. A slider without
    // tracking takes the new value at the release, so the last step must not be left out.
    slider->setSliderDown(true);
    if (alive)
        slider->setSliderPosition(value);
    if (alive)
        slider->setSliderDown(false);
}

void chooseItem(QComboBox *combo, int index) {
    QPointer<QComboBox> alive(combo);
    combo->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated, which Qt keeps for a user's choice, so both
    // signals are emitted by hand, even if the item was already current.
    if (alive)
        emit combo->activated(index);
    if (alive)
        emit combo->textActivated(combo->itemText(index));
}

void pressKeys(QWidget *target, const QKeySequence &keys) {
    QPointer<QWidget> alive(target);
    for (int i = 0; i < keys.count() && alive; ++i) {
        const QKeyCombination key = keys[i];
        // Events sent straight to a widget bypass Qt's shortcut handling, so shortcuts are matched
        // here, one key at a time. The lookup is repeated because an earlier key may have enabled
        // or disabled an action.
        if (QAction *action = shortcutAction(target->window(), QKeySequence(key))) {
            action->trigger();
            continue;
        }
        sendKey(target, key.key(), key.keyboardModifiers(), typedText(key));
    }
}

QByteArray grabPng(QWidget *widget) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // grab() paints the widget afresh, so nothing covering it on screen appears. The image is in
    // device pixels: a widget 200 wide gives 400 at a ratio of 2.
    writer.write(widget->grab().toImage());
    return png;
}

} // namespace ui::hook
