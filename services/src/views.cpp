// List-view texts and the clipboard's file list.
#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QUrl>

#include "platform/fs/fs.h"
#include "services/src/support.h"
#include "services/src/widgets.h"

namespace vexa::hlvacc {
namespace {

// Longest text of a list-view cell and longest clipboard path, without the NUL.
constexpr size_t kCellTextMax = HLVACC_LV_TEXT_SIZE - 1;
constexpr size_t kDropPathMax = 255;
constexpr size_t kDropTextMax = HLVACC_HDROP_SIZE - 3;

QModelIndex cell(QAbstractItemView* view, int item, int subItem) {
    return view && view->model() ? view->model()->index(item, subItem) : QModelIndex();
}

// A UTF-8 text cut to at most max bytes at a character boundary.
std::string cut(std::string_view value, size_t max) {
    std::string out(std::min(value.size(), max) + 1, '\0');
    out.resize(copyText(out.data(), out.size(), value));
    return out;
}

// The clipboard's local files in their Z: form, in the clipboard's order.
std::vector<std::string> clipboardFiles() {
    std::vector<std::string> files;
    if (!onUserInterfaceThread()) return files;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            files.push_back(fs::toHostDrive(url.toLocalFile().toStdString()));
        }
    }
    return files;
}

}  // namespace
}  // namespace vexa::hlvacc

using namespace vexa;
using namespace vexa::hlvacc;

extern "C" {

int GetLVItemText(HlvWindow listView, int item, int subItem, char* buffer) {
    return guarded(0, [&] {
        QModelIndex index = cell(itemView(listView), item, subItem);
        std::string value = index.isValid() ? index.data().toString().toStdString() : "";
        copyText(buffer, HLVACC_LV_TEXT_SIZE, value);
        return 0;
    });
}

int SetLVItemText(HlvWindow listView, int item, int subItem, const char* text) {
    return guarded(0, [&] {
        QAbstractItemView* view = itemView(listView);
        QModelIndex index = cell(view, item, subItem);
        if (!index.isValid()) return 0;
        QString value = QString::fromStdString(cut(hlvacc::text(text), kCellTextMax));
        return view->model()->setData(index, value) ? 1 : 0;
    });
}

int RemoveLVFocus(HlvWindow listView) {
    return guarded(0, [&] {
        QAbstractItemView* view = itemView(listView);
        if (!view || !view->selectionModel()) return 0;
        view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return 1;
    });
}

int GetHDrop(HlvWindow, char* buffer) {
    return guarded(0, [&] {
        copyText(buffer, HLVACC_HDROP_SIZE, "");
        std::string list;
        int count = 0;
        for (const std::string& path : clipboardFiles()) {
            // A longer path would be cut short into a path that names something else.
            if (path.size() > kDropPathMax) continue;
            if (list.size() + path.size() > kDropTextMax) break;
            list += path + "\r\n";
            ++count;
        }
        copyText(buffer, HLVACC_HDROP_SIZE, list);
        return buffer ? count : 0;
    });
}

}  // extern "C"
