#pragma once

// Widget tests of the skins: a QApplication per test and test images saved
// to a temporary folder, since the views load their images from files.

#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

class SkinTest : public testing_support::WithApplication<QApplication> {
protected:
    // The image saved as <name>.png in the test's folder; its path.
    QString saved(const QImage &image, const char *name) {
        const QString path =
            QString::fromStdString((mFolder.path() / (std::string(name) + ".png")).string());
        EXPECT_TRUE(image.save(path)) << name;
        return path;
    }
    QString missing() const {
        return QString::fromStdString((mFolder.path() / "missing.png").string());
    }

    testing_support::TempDir mFolder;
};
