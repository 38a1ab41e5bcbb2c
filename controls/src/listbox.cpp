/*
 * Implements a multi-column list widget whose cells sit in one row-major QVariant vector indexed
 * from row 1 and column 1, with picture cells holding keys into a pixmap table. Changes of the
 * current row go through makeCurrent, which scrolls that row into view, repaints and emits Scroll,
 * while property setters report their name through propertyChanged. Painting draws a scrolled
 * surface taller than the widget: background picture, border, then only the rows that can show.
 * Holding the left button 250 ms drags out the current row as text, and drops over the list are
 * offered to the host through OLEDragOver and OLEDragDrop, whose slots may narrow the allowed
 * effect through a pointer. Arrow, page, Home and End keys move the current row, and letters and
 * digits search the first text column.
 */
#include "controls/include/hlvcontrols/listbox.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>
#include <functional>

#include "controls/src/support.h"

namespace {

// A left press becomes a drag of the current row only if the button is still held when this many
// milliseconds pass; otherwise mouseReleaseEvent stops the timer first.
constexpr int kDragDelayMs = 250;
// Added below the rows, or below the widget height when that is larger, in surfaceHeight, so the
// painted surface always reaches past the last row.
constexpr int kSurfaceSlackPixels = 16;
// Width in twips given to each column that setColumns adds; paintRow turns it into pixels.
constexpr int kDefaultColumnWidthTwips = 200;
// The drop indicator: this far from the left edge, a tenth of the surface wide, this high.
constexpr int kIndicatorLeftPixels = 4;
constexpr int kIndicatorHeightPixels = 3;

// The row a navigation key goes to from `row` in a list of `rows` with pages of `page` rows; a
// row outside 1..rows is a move that cannot be made.
struct NavigationKey {
    int key;
    std::function<int(int row, int rows, int page)> target;
};

// Looked up by key in keyPressEvent. Up from row 1 gives 0 and Down from the last row gives rows +
// 1, both refused with a beep, while PageUp and PageDown clamp to the first and last row. With no
// rows, Home gives 1 and End gives 0, so both are refused too.
const NavigationKey kNavigationKeys[] = {
    {Qt::Key_Up, [](int row, int, int) { return row - 1; }},
    {Qt::Key_Down, [](int row, int, int) { return row + 1; }},
    {Qt::Key_PageUp, [](int row, int, int page) { return std::max(1, row - page); }},
    {Qt::Key_PageDown, [](int row, int rows, int page) { return std::min(rows, row + page); }},
    {Qt::Key_Home, [](int, int, int) { return 1; }},
    {Qt::Key_End, [](int, int rows, int) { return rows; }},
};

// Qt's letter key codes are the capital letters, so QChar(key) gives a capital that
// searchByFirstLetter compares case-insensitively.
bool isSearchKey(int key) {
    return (key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z);
}

// The single drop action for the effects the host left: the one the user asked for when it is
// among them, else copy before move.
Qt::DropAction dropActionFor(int effect, Qt::DropAction proposed) {
    // For example, copy and move allowed with move proposed gives move; move alone allowed with
    // copy proposed gives move; with neither bit set the result is move.
    if (effect & proposed) return proposed;
    return (effect & Qt::CopyAction) ? Qt::CopyAction : Qt::MoveAction;
}

}  // namespace

// Colours start from the application palette, matching listDefaults, and the starting font is kept
// in defaultFont_ as the font default for reading and writing properties.
HlvListBox::HlvListBox(QWidget* parent) : QWidget(parent), dropIndicator_(new QWidget(this)) {
    const QPalette system = QGuiApplication::palette();
    foreColor_ = system.color(QPalette::ButtonText);
    backColor_ = system.color(QPalette::Button);
    highlightColor_ = system.color(QPalette::Highlight);
    dragColor_ = system.color(QPalette::Base);
    defaultFont_ = font();
    // Never zero, since VisibleRow, VisibleRows, paintSurface and mousePressEvent divide by it.
    rowHeightPixels_ = std::max(1, fontMetrics().lineSpacing());

    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // Single-shot: each left press restarts it, so startDragOfCurrentRow runs at most once per
    // press.
    dragTimer_.setSingleShot(true);
    dragTimer_.setInterval(kDragDelayMs);
    connect(&dragTimer_, &QTimer::timeout, this, &HlvListBox::startDragOfCurrentRow);

    dropIndicator_->setObjectName(QStringLiteral("dropIndicator"));
    dropIndicator_->setAutoFillBackground(true);
    // The indicator is a child laid over the rows; mouse events over it pass through to the list.
    dropIndicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dropIndicator_->hide();
}

// ---- rows and cells ----

int HlvListBox::cellIndex(int row, int column) const {
    // Cells are row-major and both indices start at 1: with 3 columns, row 2 column 1 is index 3.
    // Callers check the range first with validCell or their own bounds.
    return (row - 1) * Columns() + (column - 1);
}

bool HlvListBox::validCell(int row, int column) const {
    return row >= 1 && row <= rows_ && column >= 1 && column <= Columns();
}

// Rebuilds cells_ row by row, adding one empty cell after each row's existing cells, before
// columns_ grows; for example 2 rows of 1 column [a, b] become [a, empty, b, empty]. Returns the
// new column count.
int HlvListBox::AppendColumn(int columnType, int columnAlignment, int columnWidth) {
    QVector<QVariant> cells;
    cells.reserve(rows_ * (Columns() + 1));
    for (int row = 0; row < rows_; ++row) {
        cells.append(cells_.mid(row * Columns(), Columns()));
        cells.append(QVariant());
    }
    cells_ = cells;
    columns_.append({columnType, columnAlignment, columnWidth});
    update();
    return Columns();
}

// Only adds left-aligned string columns of the default width until the count is reached; a smaller
// count removes nothing, yet Columns is reported as changed either way.
void HlvListBox::setColumns(int columns) {
    while (Columns() < columns) AppendColumn(hlvlbString, hlvlbLeft, kDefaultColumnWidthTwips);
    changed("Columns");
}

int HlvListBox::AppendRow() {
    // The new empty cells go at the end and the new row becomes current, which scrolls it into
    // view and emits Scroll.
    cells_.resize(cells_.size() + Columns());
    ++rows_;
    makeCurrent(rows_);
    return rows_;
}

int HlvListBox::InsertRowAfter(int row) {
    // An empty list appends whatever row is given. Otherwise row 0 inserts at the top and a row
    // beyond the count inserts nothing and returns 0. The new cells go at index row * Columns(),
    // just after the given row: with 2 columns, InsertRowAfter(1) inserts at index 2 and returns
    // 2.
    if (rows_ == 0) return AppendRow();
    if (row < 0 || row > rows_) return 0;
    cells_.insert(row * Columns(), Columns(), QVariant());
    ++rows_;
    makeCurrent(row + 1);
    return row + 1;
}

int HlvListBox::InsertRowBefore(int row) {
    // InsertRowBefore(1) inserts at the top through InsertRowAfter(0).
    return InsertRowAfter(row - 1);
}

void HlvListBox::RemoveRow(int row) {
    if (row < 1 || row > rows_) return;
    cells_.remove(cellIndex(row, 1), Columns());
    --rows_;
    // The current row becomes the one above the previous current row, whichever row was removed,
    // but never less than 1: removing row 2 while row 5 is current makes row 4 current. With no
    // rows left it becomes 0.
    makeCurrent(rows_ == 0 ? 0 : std::max(1, row_ - 1));
}

void HlvListBox::SwapRows(int row1, int row2) {
    // Only cell contents move; the current row keeps its number.
    if (row1 < 1 || row1 > rows_ || row2 < 1 || row2 > rows_) return;
    for (int column = 1; column <= Columns(); ++column) {
        std::swap(cells_[cellIndex(row1, column)], cells_[cellIndex(row2, column)]);
    }
    update();
}

void HlvListBox::ItemData(int row, int column, const QVariant& data) {
    if (!validCell(row, column)) return;
    cells_[cellIndex(row, column)] = data;
    // Marks the row current without makeCurrent, so the list neither scrolls to it nor emits
    // Scroll.
    row_ = row;
    update();
}

void HlvListBox::ItemPicture(int row, int column, const QPixmap& data) {
    if (!validCell(row, column)) return;
    // The cell holds the pixmap's cache key as text and the pixmap is stored once in pictures_, so
    // cells given the same pixmap share an entry; an existing entry under the key is kept.
    const QString key = QString::number(data.cacheKey());
    if (!pictures_.contains(key)) pictures_.insert(key, data);
    cells_[cellIndex(row, column)] = key;
    // As in ItemData, the row becomes current without scrolling or Scroll.
    row_ = row;
    update();
}

QVariant HlvListBox::CellData(int row, int column) const {
    return validCell(row, column) ? cells_[cellIndex(row, column)] : QVariant();
}

QPixmap HlvListBox::CellPicture(int row, int column) const {
    // An invalid cell, or a cell whose text is no stored key, gives a null pixmap.
    return pictures_.value(CellData(row, column).toString());
}

void HlvListBox::setRows(int rows) {
    if (rows < 0) return;
    // Shrinking drops the last rows' cells and growing adds empty ones; a current row past the new
    // end moves to the last row, or to 0 when none remain.
    cells_.resize(rows * Columns());
    rows_ = rows;
    if (row_ > rows_) {
        makeCurrent(rows_);
    } else {
        keepCurrentInView();
        update();
    }
    changed("Rows");
}

void HlvListBox::setRow(int row) {
    // Row 0 is allowed and leaves no row current.
    if (row < 0 || row > rows_) return;
    makeCurrent(row);
    changed("Row");
}

void HlvListBox::makeCurrent(int row) {
    // Every change of the current row except through ItemData and ItemPicture comes here: set,
    // scroll into view, repaint, then Scroll with the new row.
    row_ = row;
    keepCurrentInView();
    update();
    emit Scroll(row_);
}

// ---- scrolling ----

int HlvListBox::rowHeight() const {
    // Row height in twips, used by dropPlace; the rest of the row arithmetic stays in pixels.
    return qRound(rowHeightPixels_ * hlv::twipsPerPixelY(this));
}

int HlvListBox::VisibleRow() const {
    // The row at the top of the view, from the pixel scroll offset: with 16-pixel rows and scroll_
    // 32 it is row 3; offsets part way into a row are rounded by hlv::roundHalfEven.
    if (rows_ == 0) return 0;
    return 1 + hlv::roundHalfEven(double(scroll_) / rowHeightPixels_);
}

void HlvListBox::setVisibleRow(int row) {
    // Scrolls the row's top to the top of the view; an out-of-range row is ignored and reports no
    // change.
    if (row < 1 || row > rows_) return;
    scrollTo((row - 1) * rowHeightPixels_);
    changed("VisibleRow");
}

int HlvListBox::VisibleRows() const {
    // Counts rows over the full widget height, border included, and never more than the rows there
    // are.
    return std::min(rows_, hlv::roundHalfEven(double(height()) / rowHeightPixels_));
}

void HlvListBox::keepCurrentInView() {
    if (row_ < 1) return;
    // Scrolls only as far as needed: with 16-pixel rows, height 100 and border 1, 98 pixels show;
    // row 7 spans 96 to 112, so from scroll_ 0 it scrolls to 14 to bring its bottom in. With no
    // current row nothing scrolls.
    const int top = (row_ - 1) * rowHeightPixels_;
    const int bottom = row_ * rowHeightPixels_;
    const int visible = height() - 2 * border();
    if (top < scroll_) {
        scrollTo(top);
    } else if (bottom > scroll_ + visible) {
        scrollTo(bottom - visible);
    }
}

void HlvListBox::scrollTo(int pixels) {
    // Only clamped at 0; nothing here bounds it from above.
    scroll_ = std::max(0, pixels);
    update();
}

int HlvListBox::surfaceHeight() const {
    return std::max(rows_ * rowHeightPixels_ + 2 * border(), height()) + kSurfaceSlackPixels;
}

QPoint HlvListBox::toSurface(QPointF point) const {
    // Widget position to surface position: the border is taken off and the scroll offset added, so
    // surface y 0 is the top of row 1.
    return QPoint(qFloor(point.x()) - border(), qFloor(point.y()) + scroll_ - border());
}

int HlvListBox::TextWidth(const QString& text) const {
    // Returns twips, measured with the widget's current font.
    return qRound(fontMetrics().horizontalAdvance(text) * hlv::twipsPerPixelX(this));
}

// ---- colours and options ----

void HlvListBox::setHighlightColor(const QColor& color) {
    highlightColor_ = color;
    update();
    changed("HighlightColor");
}

void HlvListBox::setForeColor(const QColor& color) {
    foreColor_ = color;
    update();
    changed("ForeColor");
}

void HlvListBox::setDragColor(const QColor& color) {
    dragColor_ = color;
    // No repaint: the colour is only read when showDropIndicator next shows the indicator.
    changed("DragColor");
}

void HlvListBox::setBorderStyle(int style) {
    borderStyle_ = style;
    update();
    changed("BorderStyle");
}

void HlvListBox::setBackgroundTiled(bool tiled) {
    backgroundTiled_ = tiled;
    update();
    changed("BackgroundTiled");
}

void HlvListBox::setBackgroundPicture(const QPixmap& picture) {
    backgroundPicture_ = picture;
    update();
    changed("BackgroundPicture");
}

void HlvListBox::setBackColor(const QColor& color) {
    backColor_ = color;
    update();
    changed("BackColor");
}

void HlvListBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // A new font changes the row height, so the current row may need scrolling back into view.
        rowHeightPixels_ = std::max(1, fontMetrics().lineSpacing());
        keepCurrentInView();
        update();
        changed("Font");
    }
    QWidget::changeEvent(event);
}

void HlvListBox::resizeEvent(QResizeEvent* event) {
    keepCurrentInView();
    QWidget::resizeEvent(event);
}

QSize HlvListBox::sizeHint() const {
    return QSize(240, 10 * rowHeightPixels_);
}

void HlvListBox::changed(const char* name) {
    emit propertyChanged(QString::fromLatin1(name));
}

// ---- persistence ----

namespace {

hlv::PropertyDefaults listDefaults(const QFont& font) {
    const QPalette system = QGuiApplication::palette();
    return {{"ForeColor", system.color(QPalette::ButtonText)},
            {"BackColor", system.color(QPalette::Button)},
            {"HighlightColor", system.color(QPalette::Highlight)},
            {"DragColor", system.color(QPalette::Base)},
            {"BackgroundPicture", QPixmap()},
            {"BackgroundTiled", true},
            {"BorderStyle", 1},
            {"Font", font}};
}

}  // namespace

void HlvListBox::readProperties(const HlvPropertyBag& bag) {
    // Blocks this widget's signals while reading, so the font change that setFont causes emits no
    // propertyChanged through changeEvent.
    const QSignalBlocker quiet(this);
    // Defaults use the font from construction, not the current one.
    const hlv::PropertyDefaults defaults = listDefaults(defaultFont_);
    auto read = [&](const char* name) { return hlv::bagValue(bag, defaults, name); };
    foreColor_ = read("ForeColor").value<QColor>();
    backColor_ = read("BackColor").value<QColor>();
    highlightColor_ = read("HighlightColor").value<QColor>();
    dragColor_ = read("DragColor").value<QColor>();
    backgroundPicture_ = read("BackgroundPicture").value<QPixmap>();
    backgroundTiled_ = read("BackgroundTiled").toBool();
    borderStyle_ = read("BorderStyle").toInt();
    setFont(read("Font").value<QFont>());
    update();
}

HlvPropertyBag HlvListBox::writeProperties() const {
    // Uses the same defaults table as readProperties, built from the font at construction.
    return hlv::changedProperties(this, listDefaults(defaultFont_));
}

// ---- painting ----

void HlvListBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), backColor_);
    // From here the painter works in surface coordinates, so the background and border scroll with
    // the rows.
    painter.translate(0, -scroll_);
    paintSurface(painter);
}

void HlvListBox::paintSurface(QPainter& painter) const {
    // The surface spans all rows plus borders and slack, not just the widget.
    const QRect surface(0, 0, width(), surfaceHeight());
    if (!backgroundPicture_.isNull()) {
        const QSize picture = backgroundPicture_.deviceIndependentSize().toSize();
        // An untiled picture is stretched over the whole surface; a tiled one that already covers
        // the surface is drawn once at its own size, otherwise it is repeated.
        if (!backgroundTiled_) {
            painter.drawPixmap(surface, backgroundPicture_);
        } else if (picture.width() >= surface.width() && picture.height() >= surface.height()) {
            painter.drawPixmap(0, 0, backgroundPicture_);
        } else {
            painter.drawTiledPixmap(surface, backgroundPicture_);
        }
    }
    if (border()) {
        painter.setPen(palette().color(QPalette::Shadow));
        painter.drawRect(surface.adjusted(0, 0, -1, -1));
    }
    painter.save();
    painter.translate(border(), border());
    // Row 1 starts at (border, border), and rows are clipped to the area inside the border.
    painter.setClipRect(0, 0, width() - 2 * border(), surface.height() - 2 * border());
    // Only rows that can show are painted: with 16-pixel rows, scroll_ 40 and height 100, rows 3
    // through 9.
    const int first = std::max(1, scroll_ / rowHeightPixels_ + 1);
    const int last = std::min(rows_, (scroll_ + height()) / rowHeightPixels_ + 1);
    for (int row = first; row <= last; ++row) paintRow(painter, row);
    painter.restore();
}

void HlvListBox::paintRow(QPainter& painter, int row) const {
    const int top = (row - 1) * rowHeightPixels_;
    if (row == row_) {
        painter.fillRect(0, top, width() - 2 * border(), rowHeightPixels_, highlightColor_);
    }
    const double twipsPerPixel = hlv::twipsPerPixelX(this);
    const QFontMetrics metrics = fontMetrics();
    auto measure = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    painter.setPen(foreColor_);
    int left = 0;
    for (int column = 1; column <= Columns(); ++column) {
        const Column& format = columns_[column - 1];
        // Column widths are kept in twips and converted to pixels for each row; each cell starts
        // where the previous one ended.
        const QRect cell(left, top, qRound(format.width / twipsPerPixel), rowHeightPixels_);
        const QVariant& value = cells_[cellIndex(row, column)];
        if (format.type == hlvlbPicture) {
            // Picture cells are stretched to fill the cell; a key with no stored pixmap draws
            // nothing.
            const QPixmap picture = pictures_.value(value.toString());
            if (!picture.isNull()) painter.drawPixmap(cell, picture);
        } else {
            // Only right alignment is honoured; any other alignment value draws left-aligned.
            const Qt::Alignment alignment =
                format.alignment == hlvlbRight ? Qt::AlignRight : Qt::AlignLeft;
            // hlv::fitText gets the cell's pixel width and a measuring function for this font so
            // the text can be fitted into the cell.
            painter.drawText(cell, Qt::AlignTop | Qt::TextSingleLine | alignment,
                             hlv::fitText(value.toString(), cell.width(), measure));
        }
        left = cell.right() + 1;
    }
}

// ---- mouse and dragging out ----

void HlvListBox::mousePressEvent(QMouseEvent* event) {
    // Points above the surface give row 0; a press below the last row or on the current row
    // changes nothing.
    const int y = toSurface(event->position()).y();
    const int row = y < 0 ? 0 : y / rowHeightPixels_ + 1;
    if (row >= 1 && row <= rows_ && row != row_) makeCurrent(row);
    // Any left press, even below the rows, starts the drag timer.
    if (event->button() == Qt::LeftButton) dragTimer_.start();
}

void HlvListBox::mouseReleaseEvent(QMouseEvent*) {
    dragTimer_.stop();
}

void HlvListBox::startDragOfCurrentRow() {
    // The data text is the object name, the array index in brackets when it is 0 or more, then a
    // semicolon and the row: "List(2);5", or "List;5" with no index.
    if (row_ < 1) return;
    QString text = objectName();
    if (arrayIndex_ >= 0) text += QStringLiteral("(%1)").arg(arrayIndex_);
    text += QStringLiteral(";%1").arg(row_);
    auto* data = new QMimeData;
    data->setText(text);
    startRowDrag(data, Qt::CopyAction | Qt::MoveAction);
}

void HlvListBox::startRowDrag(QMimeData* data, Qt::DropActions actions) {
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // exec runs the drag to its end before returning; the QDrag is parented to the list.
    drag->exec(actions);
}

// ---- dropping in ----

HlvListBox::DropPlace HlvListBox::dropPlace(int surfaceY) const {
    // Works in twips: with 240-twip rows, y 600 gives row 3, and as 600 % 240 is 120, not below
    // half of 240, the lower half. A point past the last row maps to the last row's lower half,
    // and an empty list gives row 0.
    if (rows_ == 0) return {0, false};
    const int y = qRound(std::max(0, surfaceY) * hlv::twipsPerPixelY(this));
    const int height = rowHeight();
    const int row = y / height + 1;
    if (row > rows_) return {rows_, false};
    return {row, (y % height) < height / 2.0};
}

void HlvListBox::offerDrag(QDropEvent* event, int state) {
    const QPoint surface = toSurface(event->position());
    // Kept for dragLeaveEvent, which has no position of its own.
    lastDropPlace_ = dropPlace(surface.y());
    lastDropTwips_ =
        QPointF(surface.x() * hlv::twipsPerPixelX(this), surface.y() * hlv::twipsPerPixelY(this));
    // The host's OLEDragOver slots start from the copy and move the drag allows and may change the
    // effect through the pointer; if it ends as hlvDropEffectNone the drag is refused here.
    int effect = int(event->possibleActions() & (Qt::CopyAction | Qt::MoveAction));
    emit OLEDragOver(event->mimeData(), &effect, hlv::buttonState(event->buttons()),
                     hlv::shiftState(event->modifiers()), lastDropTwips_.x(), lastDropTwips_.y(),
                     state, lastDropPlace_.row, lastDropPlace_.upperHalf);
    if (effect == hlvDropEffectNone) {
        dropIndicator_->hide();
        event->ignore();
        return;
    }
    showDropIndicator(lastDropPlace_);
    event->setDropAction(dropActionFor(effect, event->proposedAction()));
    event->accept();
}

void HlvListBox::showDropIndicator(const DropPlace& place) {
    // Indicator y in widget coordinates: the top of the row for the upper half, the row's last
    // pixel line for the lower half, and the top of the content for row 0.
    const int contentTop = border() - scroll_;
    int top = contentTop;
    if (place.row >= 1) {
        top +=
            place.upperHalf ? (place.row - 1) * rowHeightPixels_ : place.row * rowHeightPixels_ - 1;
    }
    QPalette colours = dropIndicator_->palette();
    colours.setColor(QPalette::Window, dragColor_);
    dropIndicator_->setPalette(colours);
    dropIndicator_->setGeometry(kIndicatorLeftPixels, top, width() / 10, kIndicatorHeightPixels);
    dropIndicator_->raise();
    dropIndicator_->show();
}

void HlvListBox::dragEnterEvent(QDragEnterEvent* event) {
    offerDrag(event, hlvEnter);
    // Entering is always accepted so that the moves that follow are offered too.
    event->accept();
}

void HlvListBox::dragMoveEvent(QDragMoveEvent* event) {
    offerDrag(event, hlvOver);
}

void HlvListBox::dragLeaveEvent(QDragLeaveEvent*) {
    int effect = hlvDropEffectNone;
    // Reports the leave with no data, and with the place and position from the last offer.
    emit OLEDragOver(nullptr, &effect, 0, 0, lastDropTwips_.x(), lastDropTwips_.y(), hlvLeave,
                     lastDropPlace_.row, lastDropPlace_.upperHalf);
    dropIndicator_->hide();
}

void HlvListBox::dropEvent(QDropEvent* event) {
    const QPoint surface = toSurface(event->position());
    // The place is worked out again from the drop position rather than taken from the last offer.
    const DropPlace place = dropPlace(surface.y());
    int effect = int(event->possibleActions() & (Qt::CopyAction | Qt::MoveAction));
    emit OLEDragDrop(event->mimeData(), &effect, hlv::buttonState(event->buttons()),
                     hlv::shiftState(event->modifiers()), surface.x() * hlv::twipsPerPixelX(this),
                     surface.y() * hlv::twipsPerPixelY(this), place.row, place.upperHalf);
    dropIndicator_->hide();
    if (effect == hlvDropEffectNone) {
        event->ignore();
        return;
    }
    event->setDropAction(dropActionFor(effect, event->proposedAction()));
    event->accept();
}

// ---- keys ----

void HlvListBox::keyPressEvent(QKeyEvent* event) {
    // Keys held with Control, Alt or Meta go to the base class; Shift does not stop navigation or
    // search.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    const auto navigation =
        std::find_if(std::begin(kNavigationKeys), std::end(kNavigationKeys),
                     [&](const NavigationKey& entry) { return entry.key == key; });
    if (navigation != std::end(kNavigationKeys)) {
        // A page moves one row less than the rows visible: with 5 rows visible, PageUp from row 10
        // goes to row 6. With one row visible the page is 0, so PageDown stays on the same row.
        const int page = std::max(0, VisibleRows() - 1);
        const int target = navigation->target(row_, rows_, page);
        if (target < 1 || target > rows_) {
            beep();
        } else {
            makeCurrent(target);
        }
    } else if (isSearchKey(key)) {
        searchByFirstLetter(QChar(key));
    } else {
        QWidget::keyPressEvent(event);
    }
}

// The next row after the current one, wrapping round to the rows before it, whose first text
// column begins with the letter.
void HlvListBox::searchByFirstLetter(QChar letter) {
    // Searches the first string column only; with no rows or no string column it beeps.
    const auto textColumn = std::find_if(columns_.begin(), columns_.end(),
                                         [](const Column& c) { return c.type == hlvlbString; });
    if (rows_ == 0 || textColumn == columns_.end()) {
        beep();
        return;
    }
    const int column = int(textColumn - columns_.begin()) + 1;
    // With a current row, that row is skipped and the others are tried; with row_ 0, every row is
    // tried.
    const int candidates = row_ >= 1 ? rows_ - 1 : rows_;
    for (int step = 1; step <= candidates; ++step) {
        // Wraps after the last row: with 5 rows and row 4 current, steps 1 to 4 try rows 5, 1, 2
        // and 3; with row_ 0, step 1 is row 1.
        const int row = (row_ - 1 + step + rows_) % rows_ + 1;
        if (CellData(row, column).toString().startsWith(letter, Qt::CaseInsensitive)) {
            makeCurrent(row);
            return;
        }
    }
    beep();
}

void HlvListBox::beep() {
    QApplication::beep();
}
