#include "Sondel/Window/BNumberFormatter.h"

#include <algorithm>
#include <optional>

namespace sondel {

namespace {

// The text read as one decimal integer: optional leading white space and
// sign, at least one digit, nothing after. Magnitudes past the 32-bit range
// stop growing there (they are out of any range the formatter holds).
std::optional<int64_t> wholeNumber(const QString &text) {
    constexpr int64_t kCap = int64_t(1) << 32;
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    const qsizetype digitsFrom = i;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        magnitude = std::min(kCap, magnitude * 10 + (text[i].unicode() - u'0'));
    if (i == digitsFrom || i != text.size())
        return std::nullopt;
    return negative ? -magnitude : magnitude;
}

} // namespace

BNumberFormatter::BNumberFormatter(QObject *parent) : QValidator(parent) {}

void BNumberFormatter::setRangeMin(int32_t minimum, int32_t maximum) {
    mMinNumber = minimum;
    mMaxNumber = maximum;
}

bool BNumberFormatter::isPartialStringValid(const QString &text) const {
    const std::optional<int64_t> number = wholeNumber(text);
    if (!number)
        return false;
    return !mRange || (*number >= mMinNumber && *number <= mMaxNumber);
}

QValidator::State BNumberFormatter::validate(QString &input, int &) const {
    return isPartialStringValid(input) ? Acceptable : Invalid;
}

} // namespace sondel
