#pragma once

// Checks of a program's compiled resources (its images and its text
// table), shared by the three programs' resource tests. Header only: the
// tests that include it link the program's resources and Qt Gui.

#include "Platform/app/localization.h"
#include "Tavrel/Common/Images.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct NamedImage {
    std::string name;
    int width;
    int height;
};

// Every named image loads through the program's lookup with its size, and
// the program carries no image beyond these.
inline void expectExactlyTheseImages(const std::vector<NamedImage> &expected) {
    std::set<QString> names;
    for (const NamedImage &image : expected) {
        names.insert(QString::fromStdString(image.name));
        const QImage loaded = ui::image(QString::fromStdString(image.name));
        EXPECT_FALSE(loaded.isNull()) << image.name;
        EXPECT_EQ(loaded.size(), QSize(image.width, image.height)) << image.name;
    }
    QDirIterator it(QStringLiteral(":/images"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString name = it.next().mid(QStringLiteral(":/images/").size());
        name.chop(QStringLiteral(".png").size());
        EXPECT_TRUE(names.count(name)) << "unexpected image " << name.toStdString();
    }
}

// The pixel of frame `frame` of a five-frame strip at (x, y) of that frame.
inline QRgb stripPixel(const QImage &strip, int frame, int x, int y) {
    return strip.pixel(frame * strip.width() / 5 + x, y);
}

// A five-frame strip: its width splits into five equal frames; the mask
// frame is pure opaque red exactly where the normal frame shows nothing
// and never pure red where the normal frame is opaque; the four states look
// different from each other. Returns the number of red mask pixels.
inline int expectFiveFrameStrip(const QImage &strip, const std::string &what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(strip.width() % 5, 0);
    const QImage image = strip.convertToFormat(QImage::Format_ARGB32);
    const int frameWidth = image.width() / 5;
    int red = 0, clear = 0, opaque = 0, misplaced = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            const QRgb face = stripPixel(image, 0, x, y);
            const bool pureRed = stripPixel(image, 4, x, y) == qRgba(255, 0, 0, 255);
            red += pureRed;
            if (qAlpha(face) == 0) {
                ++clear;
                misplaced += !pureRed;
            } else if (qAlpha(face) == 255) {
                ++opaque;
                misplaced += pureRed;
            }
        }
    }
    EXPECT_GT(clear, 0) << "the button has no see-through corners";
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(misplaced, 0) << "mask pixels that disagree with the normal frame";
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_NE(image.copy(a * frameWidth, 0, frameWidth, image.height()),
                      image.copy(b * frameWidth, 0, frameWidth, image.height()))
                << "frames " << a << " and " << b << " look alike";
    return red;
}

// A title-bar logo: no taller than the bar, opaque, and each row's
// background the same from the leftmost columns (which the bar stretches
// across itself) to the right edge, so bar and logo meet without a seam.
inline void expectTitleLogo(const QString &name, int barHeight) {
    SCOPED_TRACE(name.toStdString());
    const QImage logo = ui::image(name).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(logo.isNull());
    EXPECT_LE(logo.height(), barHeight);
    for (int y = 0; y < logo.height(); ++y) {
        const QRgb edge = logo.pixel(0, y);
        EXPECT_EQ(qAlpha(edge), 255) << "row " << y;
        for (int x = 1; x < 5; ++x)
            EXPECT_EQ(logo.pixel(x, y), edge) << "row " << y << " column " << x;
        EXPECT_EQ(logo.pixel(logo.width() - 1, y), edge) << "row " << y << " at the right edge";
    }
}

// The program's text table as compiled in.
inline QJsonObject compiledTexts() {
    QFile file(QStringLiteral(":/texts/strings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Each key has a text of its own through the program's lookup; the
// `verbatim` keys are English texts used as keys, whose text is the key.
inline void expectTexts(const std::vector<std::string> &keys,
                        const std::set<std::string> &verbatim = {}) {
    for (const std::string &key : keys) {
        const std::string text = platform::localizedString(key);
        if (verbatim.count(key))
            EXPECT_EQ(text, key);
        else
            EXPECT_NE(text, key) << "the key " << key << " has no text";
        EXPECT_FALSE(text.empty()) << key;
    }
}

// The help link's parts: "PRODUCT_HELP" is a web address ending in "/"
// (the link goes on with "ug.php?..."), "LANG_CODE" is English.
inline void expectHelpLink() {
    const std::string base = platform::localizedString("PRODUCT_HELP");
    EXPECT_EQ(platform::localizedString("LANG_CODE"), "en");
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.back(), '/');
    const QUrl link(QString::fromStdString(base + "ug.php?pd=KTW&lang=en&os=Mac"));
    EXPECT_TRUE(link.isValid());
    EXPECT_EQ(link.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(link.host().isEmpty());
}

// The string literals given to localizedString(), or to a source's own
// localized() wrapper of it, in the C++ sources under the folders (relative
// to the source tree).
inline std::set<std::string> keysLookedUpIn(const std::filesystem::path &root,
                                            const std::vector<std::string> &folders) {
    static const std::regex call(R"re(\blocalized(?:String)?\s*\(\s*"((?:[^"\\]|\\.)*)")re");
    std::set<std::string> keys;
    for (const std::string &folder : folders) {
        const std::filesystem::path dir = root / folder;
        if (!std::filesystem::exists(dir))
            continue;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
                keys.insert((*it)[1].str());
        }
    }
    return keys;
}

// Every key the program's sources look up is in its table.
inline void expectTableHoldsKeysOf(const std::filesystem::path &root,
                                   const std::vector<std::string> &folders) {
    const QJsonObject table = compiledTexts();
    ASSERT_FALSE(table.isEmpty()) << "no compiled text table";
    for (const std::string &key : keysLookedUpIn(root, folders))
        EXPECT_TRUE(table.contains(QString::fromStdString(key)))
            << "the sources look up \"" << key << "\", which the table lacks";
}

} // namespace testing_support
