#include "Tavrel/Common/MessageBoxAlerts.h"

#include "Platform/app/localization.h"
#include "Tavrel/Common/Placement.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

namespace ui {

namespace {

QString localized(const char *key) {
    return QString::fromStdString(platform::localizedString(key));
}

// A message box that places itself on the main window once it knows its
// own size (laid out as it is shown).
class CentredMessageBox final : public QMessageBox {
public:
    CentredMessageBox(QWidget *mainWindow) : QMessageBox(mainWindow), mMainWindow(mainWindow) {}

protected:
    void showEvent(QShowEvent *event) override {
        QMessageBox::showEvent(event);
        if (mMainWindow) {
            const QRect main = mMainWindow->window()->geometry();
            setGeometry(QRect(centredOrigin(main, size()), size()));
        }
        raise();
        activateWindow();
    }

private:
    QPointer<QWidget> mMainWindow;
};

} // namespace

struct MessageBoxAlerts::OpenAlert {
    QPointer<QMessageBox> box;
    bool dismissed = false;
    int dismissedResult = kAlertCancel;
};

MessageBoxAlerts::MessageBoxAlerts(QWidget *mainWindow) : mMainWindow(mainWindow) {}

MessageBoxAlerts::~MessageBoxAlerts() = default;

AlertAnswer MessageBoxAlerts::ask(const std::string &message, bool yesNo) {
    // On the heap: the main window, its parent, may go while it is open.
    QPointer<QMessageBox> box = new CentredMessageBox(mMainWindow);
    box->setObjectName(QStringLiteral("ShowAlertMessage"));
    box->setText(QString::fromStdString(message));
    box->setInformativeText(QString());
    QPushButton *ok = box->addButton(localized("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    if (yesNo)
        box->setEscapeButton(box->addButton(localized("Cancel"), QMessageBox::RejectRole));
    else
        box->setEscapeButton(ok);

    OpenAlert open;
    open.box = box;
    mOpen.push_back(&open);
    box->exec();
    std::erase(mOpen, &open);

    // The box may have gone with the main window: then nobody answered.
    const bool answeredOK = box && box->clickedButton() == ok;
    delete box.data();
    if (open.dismissed)
        return {open.dismissedResult, true};
    return {answeredOK ? kAlertOK : kAlertCancel, false};
}

bool MessageBoxAlerts::dismissOpenAlert(int result) {
    if (mOpen.empty())
        return false;
    OpenAlert *open = mOpen.back();
    if (open->dismissed)
        return false; // already on its way out
    open->dismissed = true;
    open->dismissedResult = result;
    if (open->box)
        open->box->done(QMessageBox::Cancel);
    return true;
}

} // namespace ui
