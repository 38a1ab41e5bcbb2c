// hlvcontrols_demo: a small skinned window hosting the controls, for trying them out and for
// screenshots.
//
//   hlvcontrols_demo [--screenshot FILE] [--drag-preview]
//
// --screenshot saves the window as a PNG once it is shown and quits; --drag-preview shows a row
// being dragged over the play list first, so that the drop indicator is in the picture.
#include <QApplication>
#include <QCommandLineParser>
#include <QDragMoveEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <array>

#include "controls/demo/skin.h"
#include "controls/include/hlvcontrols/listbox.h"
#include "controls/include/hlvcontrols/slider.h"

namespace {

using namespace demo;

// Title and length in seconds of one demo play list row; the length is shown through clock() and
// read back from the list's text in showTrack().
struct Track {
    const char* title;
    int seconds;
};

// The play list's content, appended in this order as rows 1 to 12. The long fourth title is wider
// than the now-playing label, so selecting it shows the eliding.
const Track kTracks[] = {
    {"Harbour Lights", 214},
    {"Paper Satellites", 187},
    {"Nocturne in Blue", 252},
    {"Variations on a Theme by a Very Long-Winded Composer (Extended Live Recording)", 731},
    {"Slow Tide", 305},
    {"Brass & Neon", 198},
    {"The Quiet Rooms", 243},
    {"Fieldwork", 176},
    {"Lantern Parade", 221},
    {"Afterglow (Reprise)", 139},
    {"Northbound", 266},
    {"Small Hours", 208},
};

// Band captions and starting gains for the equalizer, paired by index; both arrays must keep the
// same count, since buildEqualizer() indexes kBandValues with the index of kBands.
const std::array<const char*, 11> kBands = {"PRE", "60", "170", "310", "600", "1K",
                                            "3K",  "6K", "12K", "14K", "16K"};
const std::array<int, 11> kBandValues = {0, 6, 4, 1, -2, -3, -1, 2, 5, 7, 9};

// The panels are placed in window pixels; paintEvent() draws their frames and captions, and the
// build methods place controls inside them by offsets from their corners.
constexpr QSize kWindowSize(520, 470);
const QRect kNowPlayingPanel(12, 44, 496, 78);
const QRect kEqualizerPanel(12, 130, 496, 150);
const QRect kListPanel(12, 288, 496, 172);

// Formats seconds as minutes and zero-padded seconds, for example 214 as "3:34" and 731 as
// "12:11"; showTrack() parses this text back to seconds.
QString clock(int seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Creates a child label with a transparent background so the painted window face shows through;
// the parent owns it, so callers keep the pointer only when they later change the text.
QLabel* label(QWidget* parent, const QString& text, const QRect& place, int pointSize,
              const QColor& colour, Qt::Alignment alignment, bool bold = false) {
    auto* item = new QLabel(text, parent);
    QFont font = item->font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    item->setFont(font);
    item->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(colour.name()));
    item->setAlignment(alignment);
    item->setGeometry(place);
    return item;
}

class DemoWindow : public QWidget {
  public:
    // The order matters: buildList() connects the list's Scroll to showTrack(), which writes
    // title_, length_ and position_, so buildNowPlaying() must run first. setRow(3) raises Scroll,
    // which sets the position slider's Max to 252 (4:12) before setValue(107) asks for a value
    // inside Min..Max; showPosition() then shows "1:47".
    DemoWindow() {
        setWindowTitle(QStringLiteral("HlvControls"));
        setFixedSize(kWindowSize);
        face_ = skin::windowFace(kWindowSize);
        label(this, QStringLiteral("Vexa Lumetra"), QRect(20, 10, 200, 24), 13, skin::kText,
              Qt::AlignLeft | Qt::AlignVCenter, true);
        label(this, QStringLiteral("skinned controls"), QRect(300, 10, 200, 24), 9, skin::kDimText,
              Qt::AlignRight | Qt::AlignVCenter);
        buildNowPlaying();
        buildEqualizer();
        buildList();
        list_->setVisibleRow(1);
        list_->setRow(3);
        position_->setValue(107);
        showPosition();
    }

    // Shows the row as dragged over the list, in the lower half of its target.
    void previewDrag() {
        // The text follows the list's own drag format "name;row", so the host's OLEDragOver
        // handler accepts it as row 2 of lstTracks and the list draws its drop indicator.
        // previewData_ is a member because the events only hold a pointer to it.
        previewData_.setText(QStringLiteral("lstTracks;2"));
        const int rowPixels = list_->fontMetrics().lineSpacing();
        // Three quarters down the fifth row's height, which puts the pointer in that row's lower
        // half; with 16-pixel rows this is y = 64 + 12 = 76.
        const QPoint over(120, 4 * rowPixels + rowPixels * 3 / 4);
        // The enter event goes first so the list sees the drag begin before the move that places
        // the indicator.
        QDragEnterEvent enter(over, Qt::MoveAction, &previewData_, Qt::LeftButton, {});
        QApplication::sendEvent(list_, &enter);
        QDragMoveEvent move(over, Qt::MoveAction, &previewData_, Qt::LeftButton, {});
        QApplication::sendEvent(list_, &move);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, face_);
        painter.setRenderHint(QPainter::Antialiasing);
        // Each panel gets a translucent dark fill and a faint outline over the window face, with
        // its caption inset 12 pixels; the panels' controls are child widgets painted on top.
        const std::pair<QRect, const char*> panels[] = {{kNowPlayingPanel, "NOW PLAYING"},
                                                        {kEqualizerPanel, "EQUALIZER"},
                                                        {kListPanel, "PLAY LIST"}};
        QFont caption = font();
        caption.setPointSizeF(7);
        caption.setBold(true);
        caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        painter.setFont(caption);
        for (const auto& [rect, title] : panels) {
            painter.setPen(QPen(QColor(255, 255, 255, 28), 1));
            painter.setBrush(QColor(0, 0, 0, 70));
            // The half-pixel inset puts the 1-pixel outline on pixel centres, so it stays sharp
            // with antialiasing on.
            painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            painter.setPen(skin::kDimText);
            painter.drawText(rect.adjusted(12, 6, -12, 0), Qt::AlignLeft | Qt::AlignTop,
                             QString::fromLatin1(title));
        }
    }

  private:
    void buildNowPlaying() {
        title_ = label(this, {}, QRect(24, 62, 320, 22), 11, skin::kText,
                       Qt::AlignLeft | Qt::AlignVCenter, true);
        time_ = label(this, {}, QRect(340, 54, 154, 32), 18, skin::kText,
                      Qt::AlignRight | Qt::AlignVCenter, true);
        length_ = label(this, {}, QRect(340, 86, 154, 16), 8, skin::kDimText,
                        Qt::AlignRight | Qt::AlignVCenter);
        // With AutoSize the slider takes the 300 x 12 size of its track picture; moving it updates
        // the time label.
        position_ = new HlvHSlider(this);
        position_->setObjectName(QStringLiteral("Slider"));
        position_->move(24, 94);
        position_->setBackgroundPicture(skin::positionTrack());
        position_->setThumbPicture(skin::positionThumb());
        position_->setAutoSize(true);
        connect(position_, &HlvSlider::Scroll, this, &DemoWindow::showPosition);
    }

    void buildEqualizer() {
        // The scale labels at offsets 0, 44 and 88 sit beside the top, middle and bottom tick
        // marks of the 96-pixel band tracks.
        const int top = kEqualizerPanel.top() + 24;
        const std::pair<int, const char*> scale[] = {{0, "+15"}, {44, "0"}, {88, "-15"}};
        for (const auto& [offset, text] : scale) {
            label(this, QString::fromLatin1(text), QRect(16, top + offset, 28, 12), 7,
                  skin::kDimText, Qt::AlignRight | Qt::AlignVCenter);
        }
        for (size_t band = 0; band < kBands.size(); ++band) {
            // Bands are 40 pixels apart from x = 56; each caption is 40 wide from left - 13, so
            // its centre, left + 7, is the centre of the 14-pixel track.
            const int left = 56 + 40 * int(band);
            auto* slider = new HlvVSlider(this);
            slider->setObjectName(QStringLiteral("EQSlider%1").arg(band));
            slider->move(left, top);
            slider->setBackgroundPicture(skin::bandTrack(96));
            slider->setThumbPicture(skin::bandThumb());
            slider->setAutoSize(true);
            slider->setValue(kBandValues[band]);
            label(this, QString::fromLatin1(kBands[band]), QRect(left - 13, top + 100, 40, 12), 7,
                  skin::kDimText, Qt::AlignCenter, true);
            QLabel* gain = label(this, {}, QRect(left - 13, top + 113, 40, 12), 7, skin::kAccent,
                                 Qt::AlignCenter);
            // Positive gains get an explicit plus sign, so 6 shows as "+6 dB"; negative values
            // bring their own minus. The lambda runs once for the starting value and then on every
            // Scroll, and gain as the connection's context ends it with the label.
            auto showGain = [slider, gain] {
                gain->setText(QStringLiteral("%1%2 dB")
                                  .arg(slider->Value() > 0 ? QStringLiteral("+") : QString())
                                  .arg(slider->Value()));
            };
            showGain();
            connect(slider, &HlvSlider::Scroll, gain, showGain);
        }
    }

    void buildList() {
        list_ = new HlvListBox(this);
        list_->setObjectName(QStringLiteral("lstTracks"));
        QFont font = list_->font();
        font.setPointSizeF(9.5);
        list_->setFont(font);
        list_->setGeometry(kListPanel.left() + 10, kListPanel.top() + 24, 450, 138);
        list_->setForeColor(skin::kText);
        list_->setBackColor(skin::kListBack);
        list_->setHighlightColor(skin::kHighlight);
        list_->setDragColor(skin::kAccent);
        list_->setBackgroundPicture(skin::listTile());

        // Column widths are given in twips, so pixel widths are converted with 1440 twips an inch;
        // at 96 dots per inch one pixel is 15 twips.
        const double twips = 1440.0 / list_->logicalDpiX();
        const int rowPixels = list_->fontMetrics().lineSpacing();
        // Columns, left to right: a square note picture one row high, a 6-pixel gap, a 350-pixel
        // title, and a right-aligned length filling the rest; with 16-pixel rows the last is 448 -
        // 8 - 356 - 16 = 68 pixels.
        list_->AppendColumn(hlvlbPicture, hlvlbLeft, qRound(rowPixels * twips));
        list_->AppendColumn(hlvlbString, hlvlbLeft, qRound(6 * twips));
        list_->AppendColumn(hlvlbString, hlvlbLeft, qRound(350 * twips));
        list_->AppendColumn(hlvlbString, hlvlbRight, qRound((448 - 8 - 356 - rowPixels) * twips));
        const QPixmap note = skin::noteIcon();
        // Rows are filled before the Scroll connection is made, so the row changes made by
        // AppendRow and ItemData reach no handler here.
        for (const Track& track : kTracks) {
            const int row = list_->AppendRow();
            list_->ItemPicture(row, 1, note);
            list_->ItemData(row, 3, QString::fromUtf8(track.title));
            list_->ItemData(row, 4, clock(track.seconds));
        }

        // A vertical slider beside the list serves as its scroll bar, as tall as the list; its top
        // end is Max, which maps to the first row.
        scroll_ = new HlvVSlider(this);
        scroll_->move(kListPanel.right() - 24, list_->y());
        scroll_->setBackgroundPicture(skin::bandTrack(list_->height()));
        scroll_->setThumbPicture(skin::bandThumb());
        scroll_->setAutoSize(true);

        // A row change can scroll the list or change its row count, so the scroll slider is
        // realigned each time.
        connect(list_, &HlvListBox::Scroll, this, [this](int row) {
            showTrack(row);
            followList();
        });
        connect(scroll_, &HlvSlider::Scroll, this,
                [this] { list_->setVisibleRow(scroll_->Max() - scroll_->Value() + 1); });
        connect(list_, &HlvListBox::OLEDragOver, this,
                [](const QMimeData* data, int* effect, int, int, double, double, int, int, bool) {
                    // Only drags whose text names lstTracks are accepted, as a move; a name with
                    // an array index, any other text, or no data is refused.
                    const bool ours = data && data->text().startsWith(QStringLiteral("lstTracks;"));
                    *effect = ours ? hlvDropEffectMove : hlvDropEffectNone;
                });
        connect(list_, &HlvListBox::OLEDragDrop, this,
                [this](const QMimeData* data, int* effect, int, int, double, double, int row,
                       bool before) { moveDroppedRow(data->text(), row, before, effect); });
        followList();
    }

    // The scroll slider's range and place follow the list: its top is the first row.
    void followList() {
        // Max is at least 2 because a slider whose Max equals its Min answers Overflow to every
        // Value write and keeps its old thumb.
        const int last = std::max(1, list_->Rows() - list_->VisibleRows() + 1);
        scroll_->setMin(1);
        scroll_->setMax(std::max(2, last));
        scroll_->setValue(scroll_->Max() - list_->VisibleRow() + 1);
    }

    // Moves the dragged row of this list before or after the row it was dropped on.
    void moveDroppedRow(const QString& text, int row, bool before, int* effect) {
        // "lstTracks;2" gives the name "lstTracks" and from = 2; a missing or non-numeric row part
        // reads as 0 and is refused.
        const QStringList parts = text.split(QLatin1Char(';'));
        const int from = parts.value(1).toInt();
        if (parts.value(0) != list_->objectName() || from < 1 || row < 1) {
            *effect = hlvDropEffectNone;
            return;
        }
        // The new row is inserted first and the dragged row's cells are copied into it. When the
        // insertion lands at or above the source, the source moves down one: dropping row 3 before
        // row 1 inserts row 1 and reads from row 4.
        const int to = list_->InsertRowAfter(before ? row - 1 : row);
        const int source = from >= to ? from + 1 : from;
        for (int column = 1; column <= list_->Columns(); ++column) {
            // A picture cell holds the picture's key, so copying its data carries the picture
            // along.
            list_->ItemData(to, column, list_->CellData(source, column));
        }
        list_->RemoveRow(source);
        // RemoveRow moves the current row, so the moved row is made current again; above the
        // source it keeps its number. For example, row 2 dropped after row 4 is inserted as row 5
        // and becomes row 4 once row 2 is gone.
        list_->setRow(source < to ? to - 1 : to);
    }

    void showTrack(int row) {
        // Row 0 means no current row; the labels and slider keep what they showed.
        if (row < 1) return;
        title_->setText(title_->fontMetrics().elidedText(list_->CellData(row, 3).toString(),
                                                         Qt::ElideRight, title_->width()));
        const QString length = list_->CellData(row, 4).toString();
        // Turns the list's "m:ss" text back into seconds for the position slider's Max, for
        // example "12:11" into 731.
        const QStringList parts = length.split(QLatin1Char(':'));
        position_->setMax(parts.value(0).toInt() * 60 + parts.value(1).toInt());
        length_->setText(QStringLiteral("of %1").arg(length));
        showPosition();
    }

    void showPosition() { time_->setText(clock(position_->Value())); }

    // The face is painted once in the constructor and drawn unchanged by every paintEvent().
    QPixmap face_;
    QMimeData previewData_;
    QLabel* title_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* length_ = nullptr;
    HlvHSlider* position_ = nullptr;
    HlvListBox* list_ = nullptr;
    HlvVSlider* scroll_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Hosts the skinnable controls."));
    parser.addHelpOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save the window to FILE and quit."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption dragPreview(QStringLiteral("drag-preview"),
                                         QStringLiteral("Show a row dragged over the list."));
    parser.addOptions({screenshot, dragPreview});
    // Also handles --help, which prints the options and exits.
    parser.process(app);

    DemoWindow window;
    window.show();
    // The preview runs after show() so the list receives the drag events at its final size.
    if (parser.isSet(dragPreview)) window.previewDrag();
    if (parser.isSet(screenshot)) {
        // The delay lets the shown window be painted before it is grabbed; the program exits with
        // 1 when the PNG cannot be saved.
        QTimer::singleShot(400, &window, [&] {
            const bool saved = window.grab().save(parser.value(screenshot), "PNG");
            app.exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
