#pragma once

// The time fields' formatter: typed text must stay one whole decimal number
// (leading white space and a sign allowed, nothing after it) inside the
// range, 0 to 59 unless set otherwise; an empty text is refused. A refused
// keystroke leaves the field's text as it was, so a field cannot be emptied
// by typing. One formatter may serve several fields (it is not owned by
// them: give it a parent).
//
// Main thread (a validator of line edits).

#include <QValidator>

#include <cstdint>

namespace sondel {

class BNumberFormatter : public QValidator {
public:
    explicit BNumberFormatter(QObject *parent = nullptr);

    void setRangeMin(int32_t minimum, int32_t maximum);
    int32_t minNumber() const { return mMinNumber; }
    int32_t maxNumber() const { return mMaxNumber; }

    // Whether the proposed text is acceptable; no replacement text and no
    // error description are offered.
    bool isPartialStringValid(const QString &text) const;

    // Acceptable or Invalid by isPartialStringValid().
    State validate(QString &input, int &position) const override;

private:
    int32_t mMinNumber = 0;
    int32_t mMaxNumber = 59;
    bool mRange = true; // the range applies
};

} // namespace sondel
