// The open and save dialogs and the folder browser.
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "services/src/support.h"
#include "services/src/widgets.h"

namespace vexa::hlvacc {
namespace {

constexpr size_t kFilterMax = 255;
constexpr size_t kDefaultExtensionMax = 255;
constexpr size_t kFileTextMax = HLVACC_FILE_BUFFER_SIZE - 1;
constexpr size_t kFolderMax = HLVACC_FOLDER_SIZE - 1;

struct DialogKind {
    int kind;
    QFileDialog::AcceptMode accept;
    QFileDialog::FileMode mode;
    bool askOverwrite;
};
constexpr std::array kKinds{
    DialogKind{1, QFileDialog::AcceptOpen, QFileDialog::ExistingFile, false},
    DialogKind{2, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, false},
    DialogKind{5, QFileDialog::AcceptSave, QFileDialog::AnyFile, true},
    DialogKind{6, QFileDialog::AcceptSave, QFileDialog::AnyFile, false},
};

const DialogKind* dialogKind(int kind) {
    for (const auto& k : kKinds) {
        if (k.kind == kind) return &k;
    }
    return nullptr;
}

// "MP3 files|*.mp3;*.mp2|" as Qt's "MP3 files (*.mp3 *.mp2)", one entry per pair.
QStringList nameFilters(const char* filter) {
    QStringList pairs =
        QString::fromUtf8(filter, qsizetype(strnlen(filter, kFilterMax))).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        QString patterns = pairs[i + 1];
        filters << pairs[i] + " (" + patterns.replace(';', ' ') + ")";
    }
    return filters;
}

// The filter is followed by a NUL and a pattern such as "*.m3u"; the extension after its first
// two characters is the default. The bytes past the filter's NUL are read one at a time, so an
// empty pattern (a second NUL) ends the reading there.
QString defaultExtension(const char* filter) {
    const char* after = filter + std::strlen(filter) + 1;
    if (after[0] == 0 || after[1] == 0) return {};
    return QString::fromUtf8(after + 2, qsizetype(strnlen(after + 2, kDefaultExtensionMax)));
}

// The caller's buffer names the file first shown: a path opens its folder.
void preselect(QFileDialog& dialog, std::string_view initial) {
    if (initial.empty()) return;
    auto host =
        initial.find_first_of("\\:") == std::string_view::npos ? std::nullopt : hostPath(initial);
    if (host) {
        dialog.setDirectory(QString::fromStdString(host->parent_path().string()));
        dialog.selectFile(QString::fromStdString(host->filename().string()));
    } else {
        dialog.selectFile(QString::fromUtf8(initial.data(), qsizetype(initial.size())));
    }
}

std::string windowsForm(const QString& hostPath) {
    return fs::toHostDrive(hostPath.toStdString());
}

// Kind 2: every path followed by CR LF, as long as the lines fit the buffer.
int writeSelection(const QStringList& files, char* buffer) {
    std::string list;
    int count = 0;
    for (const QString& file : files) {
        std::string line = windowsForm(file) + "\r\n";
        if (list.size() + line.size() > kFileTextMax) break;
        list += line;
        ++count;
    }
    copyText(buffer, HLVACC_FILE_BUFFER_SIZE, list);
    return count;
}

int writeSingle(const QStringList& files, char* buffer) {
    if (files.isEmpty()) return 0;
    std::string path = windowsForm(files.front());
    if (path.size() > kFileTextMax) return 0;
    copyText(buffer, HLVACC_FILE_BUFFER_SIZE, path);
    return 1;
}

std::string& lastFolder() {
    static std::string folder;
    return folder;
}

// Once the dialog has been shown at its size, moves it so that its centre lies on the owner's
// centre.
void centreOnceShown(QWidget& dialog, QWidget* owner) {
    if (!owner) return;
    QTimer::singleShot(0, &dialog, [&dialog, owner = QPointer<QWidget>(owner)] {
        if (!owner) return;
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(owner->window()->frameGeometry().center());
        dialog.move(frame.topLeft());
    });
}

}  // namespace
}  // namespace vexa::hlvacc

using namespace vexa;
using namespace vexa::hlvacc;

extern "C" {

int GetFilenameForOpenOrSave(HlvWindow owner, int kind, const char* title, const char* filter,
                             char* fileBuffer) {
    return guarded(0, [&] {
        const DialogKind* k = dialogKind(kind);
        if (!k || !fileBuffer || !onUserInterfaceThread()) return 0;
        QFileDialog dialog(ownWidget(owner), title ? QString::fromUtf8(title) : QString());
        dialog.setAcceptMode(k->accept);
        dialog.setFileMode(k->mode);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !k->askOverwrite);
        if (filter) {
            dialog.setNameFilters(nameFilters(filter));
            dialog.setDefaultSuffix(defaultExtension(filter));
        }
        preselect(dialog, std::string_view(fileBuffer, strnlen(fileBuffer, kFileTextMax)));
        if (dialog.exec() != QDialog::Accepted) return 0;
        return k->kind == 2 ? writeSelection(dialog.selectedFiles(), fileBuffer)
                            : writeSingle(dialog.selectedFiles(), fileBuffer);
    });
}

int ShellGetFolder(HlvWindow owner, const char* title, char* buffer) {
    return guarded(0, [&] {
        if (!buffer || !onUserInterfaceThread()) return 0;
        std::string& last = lastFolder();
        if (last.empty()) {
            std::error_code ec;
            last = fs::toHostDrive(std::filesystem::current_path(ec)).substr(0, kFolderMax);
        }
        QWidget* ownerWidget = ownWidget(owner);
        QFileDialog dialog(ownerWidget, title ? QString::fromUtf8(title) : QString());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (auto host = hostPath(last)) {
            dialog.setDirectory(QString::fromStdString(host->string()));
        }
        centreOnceShown(dialog, ownerWidget);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
        std::string chosen = windowsForm(dialog.selectedFiles().front());
        if (chosen.size() > kFolderMax) return 0;
        last = chosen;
        copyText(buffer, HLVACC_FOLDER_SIZE, chosen);
        return 1;
    });
}

}  // extern "C"
