/*
 * Judges the whole text of a name field on each edit and answers Acceptable or Invalid, never
 * Intermediate.
 */
#include "Tavrel/Controls/BFilenameFormatter.h"

#include "Tavrel/Common/RecordingNames.h"

namespace tavrel {

BFilenameFormatter::BFilenameFormatter(std::string extension, QObject *parent)
    : QValidator(parent), mExtension(std::move(extension)) {}

std::size_t BFilenameFormatter::byteLimit() const {
    return ui::recordingNameByteLimit(mExtension);
}

bool BFilenameFormatter::isValidFilename(const QString &name) const {
    const QByteArray utf8 = name.toUtf8();
    const std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // The limit counts encoded bytes, not characters: "é" takes two in UTF-8.
    return ui::isValidFilename(bytes) && bytes.size() <= byteLimit();
}

QValidator::State BFilenameFormatter::validate(QString &input, int &) const {
    // Accepting the empty text lets a user clear the field before typing another name.
    if (input.isEmpty())
        return Acceptable;
    return isValidFilename(input) ? Acceptable : Invalid;
}

} // namespace tavrel
