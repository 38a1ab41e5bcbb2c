// The skin of the main window: images addressed by their skin numbers, and the named pictures
// (pane backgrounds, overlays, slider faces) that have no number.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace lumetra {

// Pictures of the skin that carry no skin number.
enum class SkinPicture {
    TopBackground,
    EqualizerBackground,
    ListsBackground,
    BottomFileMode,
    BottomCdMode,
    VolumeUp,
    VolumeDown,
    Remaining,
    LeftChannelOn,
    LeftChannelOff,
    RightChannelOn,
    RightChannelOff,
    PaneShown,
    PlayListTitleLit,
    RecordListTitleLit,
    PositionSliderBackground,
    PositionSliderThumb,
    BandSliderBackground,
    BandSliderThumb,
    Splash,
    ApplicationIcon,
    ListIconPlaying,  // list image 1: the item now playing
    ListIconFile,     // list image 2: a play-list file
    ListIconRecord,   // list image 3: a record-list track
};

class Skin {
  public:
    // The numbered image at the given density; a null pixmap for a number the skin lacks.
    static QPixmap image(int number, qreal devicePixelRatio = 1.0);
    static QPixmap picture(SkinPicture picture, qreal devicePixelRatio = 1.0);
    // Every skin number the window asks for, in ascending order.
    static const QList<int>& numbers();
    // The size in logical pixels of a numbered image, as the window lays it out.
    static QSize imageSize(int number);

  private:
    static QPixmap render(const QString& resource, qreal devicePixelRatio);
};

}  // namespace lumetra
