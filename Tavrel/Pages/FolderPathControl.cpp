/*
 * Draws a folder path as a row of titles and turns mouse and drag events into calls of the page's
 * handlers. setPath() stores the split path; layout() computes the rectangles from it and the
 * present width on each call. Painting and hit testing both use that result, so a click meets what
 * is drawn. A press remembers a component, which a later move may turn into a drag, and a drop
 * changes the path only after acceptDrop has agreed.
 */
#include "Tavrel/Pages/FolderPathControl.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <cmath>

namespace tavrel {

namespace {

constexpr int kPadding = 8;
constexpr int kSeparatorWidth = 16;
const QString kSeparator = QStringLiteral("›");
const QString kEllipsis = QStringLiteral("…");

QString text(const std::string &utf8) {
    return QString::fromStdString(utf8);
}

} // namespace

FolderPathControl::FolderPathControl(QWidget *parent) : QWidget(parent) {
    setAcceptDrops(true);
    QFont font = this->font();
    font.setPixelSize(13);
    setFont(font);
}

// A relative or empty folder has no components: the row is then empty, while path() and the
// tooltip still carry the text given.
void FolderPathControl::setPath(const std::string &folder) {
    mPath = folder;
    mComponents = pathComponents(folder);
    setToolTip(text(folder));
    update();
}

QSize FolderPathControl::sizeHint() const {
    return {340, 28};
}

FolderPathControl::Layout FolderPathControl::layout() const {
    // From the last component leftwards, as many as fit; the rest elided.
    const QFontMetrics metrics(font());
    const int available = width() - 2 * kPadding;
    const int ellipsisWidth = metrics.horizontalAdvance(kEllipsis) + kSeparatorWidth;
    std::vector<int> widths;
    for (size_t i = 0; i < mComponents.size(); ++i)
        widths.push_back(titleWidth(i));
    // The index of the leftmost component shown; it starts one past the end and moves left with
    // each title that fits.
    size_t first = mComponents.size();
    int used = 0;
    while (first > 0) {
        const int next = widths[first - 1] + (first < mComponents.size() ? kSeparatorWidth : 0);
        // Room for the ellipsis and its separator is held back as long as something remains to the
        // left; component 0 needs none, since nothing is elided once it is in.
        const int reserve = first - 1 > 0 ? ellipsisWidth : 0;
        // The last component is taken even when it is too wide, so a path with components shows at
        // least one. Example: 110 available, widths 10, 40 and 30, ellipsisWidth 28. The 30 is
        // taken; the 40 with its separator would need 30 + 56 + 28 = 114, so the loop stops with
        // first at 2.
        if (used + next + reserve > available && first < mComponents.size())
            break;
        used += next;
        --first;
    }
    Layout result;
    int x = kPadding;
    if (first > 0) {
        result.elided = true;
        result.ellipsis = QRect(x, 0, metrics.horizontalAdvance(kEllipsis), height());
        x += result.ellipsis.width();
        // Stands between the ellipsis and the first title shown, which is why the loop below adds
        // no separator when i equals first.
        result.separators.push_back(QRect(x, 0, kSeparatorWidth, height()));
        x += kSeparatorWidth;
    }
    for (size_t i = first; i < mComponents.size(); ++i) {
        if (i > first) {
            result.separators.push_back(QRect(x, 0, kSeparatorWidth, height()));
            x += kSeparatorWidth;
        }
        // The last component takes what is left (cut when even it is long).
        const int w =
            i + 1 == mComponents.size() ? std::min(widths[i], width() - kPadding - x) : widths[i];
        // In a very narrow control the width left can be negative; as 0 it gives an empty
        // rectangle, which contains no point and so takes no clicks.
        result.segments.push_back({QRect(x, 0, std::max(w, 0), height()), mComponents[i]});
        x += w;
    }
    return result;
}

QFont FolderPathControl::titleFont(size_t index) const {
    QFont titleFont = font();
    titleFont.setBold(index + 1 == mComponents.size()); // the folder itself
    return titleFont;
}

int FolderPathControl::titleWidth(size_t index) const {
    // Rounded up with a point to spare, so that a title that fits is never
    // elided by the text layout's own rounding.
    const QFontMetricsF metrics(titleFont(index));
    return static_cast<int>(std::ceil(metrics.horizontalAdvance(text(mComponents[index].title)))) +
           1;
}

std::vector<FolderPathControl::Segment> FolderPathControl::segments() const {
    return layout().segments;
}

// The padding, the separators and the ellipsis belong to no component and give nullopt.
std::optional<PathComponent> FolderPathControl::componentAt(const QPoint &point) const {
    for (const Segment &segment : layout().segments)
        if (segment.rect.contains(point))
            return segment.component;
    return std::nullopt;
}

void FolderPathControl::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel, so that the one-pixel outline covers whole pixels instead of being
    // smoothed over two.
    const QRectF field = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QColor(196, 204, 212));
    painter.setBrush(QColor(255, 255, 255, 26)); // white at 0.1
    painter.drawRoundedRect(field, 4, 4);

    const Layout laid = layout();
    // The ellipsis and separators are drawn before the loop sets a title font, thus in the
    // widget's own font, with which layout() measured the ellipsis.
    painter.setPen(QColor(110, 118, 126));
    if (laid.elided)
        painter.drawText(laid.ellipsis, Qt::AlignLeft | Qt::AlignVCenter, kEllipsis);
    for (const QRect &separator : laid.separators)
        painter.drawText(separator, Qt::AlignCenter, kSeparator);
    // The segments are the tail of mComponents, and titleFont() wants an index into the whole:
    // with 5 components and 3 segments, first is 2 and the last segment is component 4, the bold
    // one.
    const size_t first = mComponents.size() - laid.segments.size();
    for (size_t i = 0; i < laid.segments.size(); ++i) {
        const Segment &segment = laid.segments[i];
        const bool last = i + 1 == laid.segments.size();
        const QFont font = titleFont(first + i);
        painter.setFont(font);
        painter.setPen(last ? QColor(Qt::black) : QColor(60, 66, 72));
        const QString title = QFontMetrics(font).elidedText(text(segment.component.title),
                                                            Qt::ElideRight, segment.rect.width());
        painter.drawText(segment.rect, Qt::AlignLeft | Qt::AlignVCenter, title);
    }
}

// Every press replaces what was remembered, and a press of another button or beside the titles
// clears it, so a drag can start only from a left press on a title.
void FolderPathControl::mousePressEvent(QMouseEvent *event) {
    mPressed.reset();
    if (event->button() == Qt::LeftButton) {
        mPressed = componentAt(event->position().toPoint());
        mPressPosition = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void FolderPathControl::mouseMoveEvent(QMouseEvent *event) {
    // The pointer must travel the platform's start distance first, so the small movements within a
    // click start no drag.
    if (!mPressed || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - mPressPosition).manhattanLength() <
            QApplication::startDragDistance())
        return;
    // Copied and cleared before exec(), which does not return until the drag ends. One press thus
    // leads to one attempt at most, also when the component may not be dragged.
    const PathComponent component = *mPressed;
    mPressed.reset();
    if (!mayDragPathComponent(component.path))
        return;
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(component.path.string()))});
    // The drag takes ownership of the mime data, and Qt deletes the drag object itself, so nothing
    // is freed here.
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // Moving is not offered, so a target can only copy the folder or link to it.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

void FolderPathControl::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto component = componentAt(event->position().toPoint());
        component && doubleClickComponent)
        doubleClickComponent(component->path.string());
}

// Only the first URL is looked at. Nothing here checks that it names a folder: the handlers get
// the path as it is.
std::optional<std::string> FolderPathControl::droppedFolder(const QMimeData *data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return std::nullopt;
    const QUrl url = data->urls().first();
    if (!url.isLocalFile())
        return std::nullopt;
    return url.toLocalFile().toStdString();
}

// Entering and moving share one test, so validateDrop can run many times during a single drag.
void FolderPathControl::dragEnterEvent(QDragEnterEvent *event) {
    dragMoveEvent(event);
}

void FolderPathControl::dragMoveEvent(QDragMoveEvent *event) {
    const auto folder = droppedFolder(event->mimeData());
    if (folder && validateDrop && validateDrop(*folder)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// acceptDrop alone decides here; validateDrop is not asked again. The path is set after the
// consent, so a refused drop leaves the row as it was.
void FolderPathControl::dropEvent(QDropEvent *event) {
    const auto folder = droppedFolder(event->mimeData());
    if (!folder || !acceptDrop || !acceptDrop(*folder)) {
        event->ignore();
        return;
    }
    setPath(*folder);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace tavrel
