#include "player/skin/skin.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace lumetra {
namespace {

struct NumberedImage {
    int first;
    int last;
    QSize size;
};

// The skin numbers, grouped by the size the window gives them.
const NumberedImage kNumberedImages[] = {
    {10, 13, {50, 39}},    // CD still picture and the three animation frames
    {20, 21, {16, 16}},    // close, normal and pressed
    {31, 31, {47, 24}},    // seek forward pressed
    {36, 36, {47, 23}},    // seek backward pressed
    {50, 53, {9, 10}},     // status: stopped, playing, paused, recording
    {71, 71, {18, 25}},    // preview lit
    {73, 73, {18, 23}},    // repeat lit
    {75, 75, {18, 25}},    // shuffle lit
    {101, 103, {43, 30}},  // transport buttons: normal, pressed, disabled
    {110, 111, {43, 30}},
    {120, 122, {43, 30}},
    {130, 132, {43, 30}},
    {140, 142, {43, 30}},
    {150, 152, {43, 30}},
    {160, 162, {43, 30}},
    {251, 254, {29, 14}},  // built-in presets lit
    {261, 264, {29, 14}},  // user presets lit
    {271, 271, {60, 14}},  // defeat lit
    {300, 302, {42, 27}},  // list buttons: normal, pressed, disabled
    {310, 312, {42, 27}},
    {320, 322, {42, 27}},
    {330, 332, {42, 27}},
    {340, 342, {42, 27}},
    {351, 351, {20, 18}},  // load play list pressed
    {361, 361, {20, 18}},  // save play list pressed
};

const char* const kPictureFiles[] = {
    "top.svg",          "eq.svg",           "lists.svg",
    "bottom_file.svg",  "bottom_cd.svg",    "volplus.svg",
    "volminus.svg",     "remaining.svg",    "spk_left_on.svg",
    "spk_left_off.svg", "spk_right_on.svg", "spk_right_off.svg",
    "pane_on.svg",      "title_playlist_lit.svg", "title_recordlist_lit.svg",
    "hslider_bg.svg",   "hslider_thumb.svg", "vslider_bg.svg",
    "vslider_thumb.svg", "splash.svg",      "lumetra.svg",
    "list_playing.svg", "list_file.svg",    "list_record.svg",
};
static_assert(std::size(kPictureFiles) == static_cast<size_t>(SkinPicture::ListIconRecord) + 1,
              "one file per skin picture");

const NumberedImage* findNumbered(int number) {
    for (const auto& group : kNumberedImages) {
        if (number >= group.first && number <= group.last) return &group;
    }
    return nullptr;
}

}  // namespace

QPixmap Skin::image(int number, qreal devicePixelRatio) {
    if (!findNumbered(number)) return {};
    return render(QStringLiteral(":/skin/%1.svg").arg(number), devicePixelRatio);
}

QPixmap Skin::picture(SkinPicture picture, qreal devicePixelRatio) {
    return render(QStringLiteral(":/skin/") + kPictureFiles[static_cast<int>(picture)],
                  devicePixelRatio);
}

const QList<int>& Skin::numbers() {
    static const QList<int> all = [] {
        QList<int> list;
        for (const auto& group : kNumberedImages) {
            for (int n = group.first; n <= group.last; ++n) list.append(n);
        }
        return list;
    }();
    return all;
}

QSize Skin::imageSize(int number) {
    const NumberedImage* group = findNumbered(number);
    return group ? group->size : QSize();
}

// Renders once per resource and density; the user-interface thread is the only caller.
QPixmap Skin::render(const QString& resource, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    const QString key = resource + QLatin1Char('@') + QString::number(devicePixelRatio);
    if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;

    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) return {};
    const QSize logical = renderer.defaultSize();
    QImage image(logical * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
    QPixmap pixmap = QPixmap::fromImage(image);
    cache.insert(key, pixmap);
    return pixmap;
}

}  // namespace lumetra
