#pragma once

// The recording name field's validator: an edit whose result holds one of
// | " : / \ is refused as a whole (a paste too: the field keeps its text),
// and so is a name too long to take " (n)" and the extension within one
// file name (RecordingNames.h). An empty field is allowed; the page refuses
// an empty name when a recording starts.
//
// Main thread (Qt's validators run with their field).

#include <QValidator>

#include <string>

namespace tavrel {

class BFilenameFormatter : public QValidator {
public:
    explicit BFilenameFormatter(std::string extension = "mp4", QObject *parent = nullptr);

    // The whole name: no forbidden character and short enough.
    bool isValidFilename(const QString &name) const;

    // The most UTF-8 bytes a name may take.
    std::size_t byteLimit() const;

    State validate(QString &input, int &position) const override;

private:
    std::string mExtension;
};

} // namespace tavrel
