/*
 * Builds a fixed-size modal dialog of three centred labels and runs it over a given window. The
 * constructor lays the labels out and ends by having awakeFromNib fill them from the program
 * information, so the texts are complete before the dialog is shown. OpenAboutWindow owns the
 * dialog for a single modal run and hands back its code.
 */
#include "Tavrel/Common/AboutWindow.h"

#include "Platform/app/localization.h"
#include "Platform/app/program_info.h"
#include "Tavrel/Common/Placement.h"

#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace ui {

AboutWindow::AboutWindow(QWidget *parent)
    : QDialog(parent), mTitle(new QLabel(this)), mVersion(new QLabel(this)),
      mCopyright(new QLabel(this)) {
    setObjectName(QStringLiteral("AboutWindow"));
    mTitle->setObjectName(QStringLiteral("mTitle"));
    mVersion->setObjectName(QStringLiteral("mVersion"));
    mCopyright->setObjectName(QStringLiteral("mCopyright"));
    setFixedSize(kWidth, kHeight);

    QFont titleFont = mTitle->font();
    titleFont.setPointSize(titleFont.pointSize() + 5);
    titleFont.setBold(true);
    mTitle->setFont(titleFont);
    mCopyright->setWordWrap(true);
    for (QLabel *label : {mTitle, mVersion, mCopyright})
        label->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 24, 20, 24);
    layout->addWidget(mTitle);
    layout->addWidget(mVersion);
    layout->addStretch();
    layout->addWidget(mCopyright);

    awakeFromNib();
}

void AboutWindow::awakeFromNib() {
    const platform::ProgramInfo &info = platform::programInfo();
    setWindowTitle(QString::fromStdString(info.name));
    mTitle->setText(QString::fromStdString(info.name));
    // The two-argument arg() fills both markers in one pass, so a "%1" or "%2" inside the
    // localised word or the version stays plain text.
    mVersion->setText(
        QStringLiteral("%1:  %2").arg(QString::fromStdString(platform::localizedString("Version")),
                                      QString::fromStdString(info.shortVersion)));
    mCopyright->setText(QString::fromStdString(info.copyright));
}

QString AboutWindow::titleText() const {
    return mTitle->text();
}

QString AboutWindow::versionText() const {
    return mVersion->text();
}

QString AboutWindow::copyrightText() const {
    return mCopyright->text();
}

// QDialog's own reject() would end the run with Rejected, which is 0; done(-1) makes exec() return
// -1 instead.
void AboutWindow::reject() {
    done(-1);
}

int OpenAboutWindow(QWidget *mainWindow) {
    auto about = std::make_unique<AboutWindow>(mainWindow ? mainWindow->window() : nullptr);
    if (mainWindow) {
        const QRect main = mainWindow->window()->geometry();
        // The constructor has already fixed the size, so it can be used before the dialog is
        // shown. Over a window at (100, 100) of 800 by 600, the 301 by 200 box lands at (349,
        // 300).
        about->setGeometry(QRect(centredOrigin(main, about->size()), about->size()));
    }
    about->raise();
    about->activateWindow();
    const int code = about->exec();
    // The run's code is already held, so closing cannot change what is returned.
    about->close();
    return code;
}

} // namespace ui
