#pragma once

// Alerts as Qt message boxes, children of the main window and centred on it
// by the placement rule (Placement.h): the message as the text, no
// informative text, the localised "OK" as the default button and, for a
// question, the localised "Cancel" (also what Escape and the window's close
// button answer). Without "Cancel", closing the box answers OK.
//
// Main thread. The main window must outlive the object.

#include "Tavrel/Common/Alerts.h"

#include <vector>

class QWidget;

namespace ui {

class MessageBoxAlerts final : public Alerts {
public:
    // mainWindow may be null: the boxes are then placed by Qt.
    explicit MessageBoxAlerts(QWidget *mainWindow);
    ~MessageBoxAlerts() override;
    MessageBoxAlerts(const MessageBoxAlerts &) = delete;
    MessageBoxAlerts &operator=(const MessageBoxAlerts &) = delete;

    AlertAnswer ask(const std::string &message, bool yesNo) override;
    bool dismissOpenAlert(int result) override;
    int openAlertCount() const override { return static_cast<int>(mOpen.size()); }

private:
    struct OpenAlert;
    QWidget *mMainWindow;
    std::vector<OpenAlert *> mOpen; // innermost last; each owned by its ask()
};

} // namespace ui
