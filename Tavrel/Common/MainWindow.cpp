/*
 * Stacks a title strip, an optional menu bar and a fixed-size frame in one column without gaps.
 * The window takes its size from that column, so setMenuBar and setTitleBar change its height by
 * adding a widget or resizing the strip.
 */
#include "Tavrel/Common/MainWindow.h"

#include "Tavrel/Common/BTitleView.h"
#include "Tavrel/Common/Images.h"

#include <QVBoxLayout>

namespace ui {

MainWindow::MainWindow(const QSize &frameSize, QWidget *parent)
    : QWidget(parent), mTitleView(new BTitleView(this)), mFrame(new QWidget(this)) {
    setObjectName(QStringLiteral("window"));
    mFrame->setObjectName(QStringLiteral("frame"));
    mFrame->setFixedSize(frameSize);
    mTitleView->setFixedHeight(0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Holds the window at the layout's size hint: the user cannot resize it, and it follows when
    // the strip or menu bar changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(mTitleView);
    layout->addWidget(mFrame);
}

void MainWindow::setMenuBar(QWidget *menuBar) {
    // The cast holds because the constructor installs a QVBoxLayout.
    auto *column = static_cast<QVBoxLayout *>(layout());
    menuBar->setParent(this);
    // The strip is item 0, so index 1 puts the bar right below it and pushes the frame down.
    column->insertWidget(1, menuBar);
}

void MainWindow::setTitleBar(int32_t titleBarHeight, const QString &logoName, uint64_t alignment) {
    mTitleView->setTitleBarHeight(titleBarHeight);
    mTitleView->setTitleImagePath(imagePath(logoName), alignment);
    mTitleView->setFixedHeight(titleBarHeight);
    // Needed because setting the image asks for no redraw, and an unchanged height would not cause
    // one either.
    mTitleView->update();
}

} // namespace ui
