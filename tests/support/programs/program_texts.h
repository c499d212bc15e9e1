#pragma once

// The English text of a key in a program's text table
// (resources/texts/<program>.json: "tavrel", "sondel", "portiq"), for tests
// that read what a running program shows; "" when the key is not there. The
// including target defines SUITE_SOURCE_DIR, the source tree.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

namespace testing_support {

inline std::string programText(const char *program, const char *key) {
    QFile table(QStringLiteral(SUITE_SOURCE_DIR "/resources/texts/%1.json").arg(program));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(table.readAll()).object()[key].toString().toStdString();
}

} // namespace testing_support
