#pragma once

// The suite's about box: the running program's name, its version as
// "Version:  2.0" (the localised "Version", a colon and two blanks) and its
// copyright notice, all from the program's own information
// (platform::programInfo()), so one class serves the three programs.
//
// Main thread (a dialog).

#include <QDialog>

class QLabel;

namespace ui {

class AboutWindow : public QDialog {
public:
    explicit AboutWindow(QWidget *parent = nullptr);

    // The box's fixed size.
    static constexpr int kWidth = 301;
    static constexpr int kHeight = 200;

    // The texts as the fields show them.
    QString titleText() const;
    QString versionText() const;
    QString copyrightText() const;

    // Closing the box (or Escape) ends its modal run with code -1.
    void reject() override;

private:
    // Fills the three fields.
    void awakeFromNib();

    QLabel *mTitle;
    QLabel *mVersion;
    QLabel *mCopyright;
};

// Opens the about box over the main window: placed by the centring rule on
// the main window's frame, run modally until it is closed, then deleted.
// Returns the run's code (-1 when it was closed).
int OpenAboutWindow(QWidget *mainWindow);

} // namespace ui
