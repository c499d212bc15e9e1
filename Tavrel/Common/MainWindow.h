#pragma once

// A program's main window: the title strip (BTitleView) across the top of
// the window content, the program's menu bar when it has one, and the
// program's frame below them, at fixed sizes. The
// window manager's own title bar stays above the strip and shows the
// window title.
//
// Main thread (a widget).

#include <QSize>
#include <QWidget>

#include <cstdint>

namespace ui {

class BTitleView;

class MainWindow : public QWidget {
public:
    // The frame's size; the strip has no height until setTitleBar().
    explicit MainWindow(const QSize &frameSize, QWidget *parent = nullptr);

    // The strip becomes titleBarHeight tall, with the program's named image
    // (Images.h) as its logo at the alignment (the programs use 3). A
    // missing image leaves the strip black.
    void setTitleBar(int32_t titleBarHeight, const QString &logoName, uint64_t alignment = 3);

    // The program's menu bar, between the strip and the frame; the window
    // takes it over.
    void setMenuBar(QWidget *menuBar);

    BTitleView *titleView() const { return mTitleView; }
    // Where the program's own views go.
    QWidget *frame() const { return mFrame; }

private:
    BTitleView *mTitleView;
    QWidget *mFrame;
};

} // namespace ui
