// Draws a program's named images and writes the resource list that compiles
// them, with the program's text table, into the program.
//
//   suite_imagegen --program tavrel --texts resources/texts/tavrel.json --out DIR
//
// writes DIR/images/<name>.png for every image of the program, DIR/<program>.qrc
// and, last, DIR/images.stamp. The output depends only on the table, the
// fonts shipped with fonts-dejavu-core and the Qt version: no clock, no
// randomness.

#include "ImageTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>

namespace {

// Returns the exit code as well, so main can report and leave in one statement. The temporary from
// toUtf8 lives until the call ends, which keeps the pointer valid.
int fail(const QString &message) {
    std::fprintf(stderr, "imagegen: %s\n", message.toUtf8().constData());
    return 1;
}

// Qt's own notices pass, except the one that every headless start gives.
void messages(QtMsgType type, const QMessageLogContext &, const QString &message) {
    // Only the beginning is compared, so whatever Qt adds after these words does not matter.
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    std::fprintf(stderr, "imagegen: %s\n", message.toUtf8().constData());
    if (type == QtFatalMsg)
        std::abort();
}

// Needs the application object, so main calls it after creating one. Both the regular and the bold
// file must load; a negative id means that Qt could not use the file.
bool loadFonts() {
    const QString folder = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
    for (const char *file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
        if (QFontDatabase::addApplicationFont(folder + QLatin1String(file)) < 0)
            return false;
    return true;
}

// The text table must be one JSON object of key -> text.
QString checkTexts(const QString &path) {
    // The result is the problem in words, and an empty string means that the table is fine.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1").arg(path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("%1: %2 at offset %3")
            .arg(path, error.errorString())
            .arg(error.offset);
    if (!document.isObject())
        return QStringLiteral("%1 is not a JSON object").arg(path);
    const QJsonObject texts = document.object();
    // Stops at the first bad key: both {"a": 3} and {"a": ""} are refused. An empty object has no
    // keys to check and passes.
    for (auto it = texts.begin(); it != texts.end(); ++it)
        if (!it.value().isString() || it.value().toString().isEmpty())
            return QStringLiteral("%1: the key \"%2\" has no text").arg(path, it.key());
    return QString();
}

bool writeFile(const QString &path, const QByteArray &content) {
    // QSaveFile writes to a temporary file and replaces the target only on commit. After a short
    // write the chain stops before that, and an existing file keeps its old content.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.commit();
}

} // namespace

int main(int argc, char **argv) {
    // Pictures only: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(messages);
    // The platform has to be chosen before this line, because the constructor loads its plugin.
    // The handler is already installed to catch notices from the start-up itself.
    QGuiApplication app(argc, argv);

    QString program, out, texts;
    const QStringList arguments = app.arguments();
    // Arguments are read in pairs, and a name without a value is not read: after "--program tavrel
    // --texts" the loop ends at i = 3, texts stays empty and the usage message follows. Of a
    // repeated option the last one counts.
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--program"))
            program = arguments[i + 1];
        else if (arguments[i] == QLatin1String("--out"))
            out = arguments[i + 1];
        else if (arguments[i] == QLatin1String("--texts"))
            texts = arguments[i + 1];
        else
            return fail(QStringLiteral("unknown argument %1").arg(arguments[i]));
    }
    if (program.isEmpty() || out.isEmpty() || texts.isEmpty())
        return fail(QStringLiteral("usage: suite_imagegen --program NAME --texts FILE --out DIR"));
    if (const QString problem = checkTexts(texts); !problem.isEmpty())
        return fail(problem);
    if (!loadFonts())
        return fail(
            QStringLiteral("the DejaVu Sans fonts are missing (Debian: fonts-dejavu-core)"));

    QString entries;
    int drawn = 0;
    for (const imagegen::ImageSpec &entry : imagegen::imageTable()) {
        if (entry.program != program.toStdString())
            continue;
        const QString relative =
            QStringLiteral("images/%1.png").arg(QString::fromStdString(entry.name));
        const QString path = out + QLatin1Char('/') + relative;
        // An image name may contain a slash, so the folder is derived from the full path of each
        // picture.
        QDir().mkpath(QFileInfo(path).absolutePath());

        QImage image(entry.width, entry.height, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it is cleared before anything is drawn.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved.
            QPainter painter(&image);
            entry.draw(painter, QSizeF(entry.width, entry.height));
        }
        {
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
                return fail(QStringLiteral("cannot write %1").arg(path));
        }
        // The path is relative because the resource compiler resolves it from the folder of the
        // .qrc file, which is DIR.
        entries +=
            QStringLiteral("    <file alias=\"%1\">%1</file>\n").arg(relative.toHtmlEscaped());
        ++drawn;
    }
    // A program name that matches no table entry is an error and does not give an empty list.
    if (drawn == 0)
        return fail(QStringLiteral("no images for the program \"%1\"").arg(program));

    // Made absolute because the argument is relative to the working directory, not to the .qrc
    // file. The alias is the same for every program.
    entries += QStringLiteral("    <file alias=\"texts/strings.json\">%1</file>\n")
                   .arg(QFileInfo(texts).absoluteFilePath().toHtmlEscaped());
    const QString qrc = QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n"
                                       "  <qresource prefix=\"/\">\n%1  </qresource>\n</RCC>\n")
                            .arg(entries);
    if (!writeFile(out + QStringLiteral("/%1.qrc").arg(program), qrc.toUtf8()))
        return fail(QStringLiteral("cannot write the resource list in %1").arg(out));
    // Every failure above returns first, so a new stamp appears only after all pictures and the
    // list are written. It holds the number of pictures.
    if (!writeFile(out + QStringLiteral("/images.stamp"), QByteArray::number(drawn) + '\n'))
        return fail(QStringLiteral("cannot write the stamp in %1").arg(out));
    return 0;
}
