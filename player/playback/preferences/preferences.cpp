/*
 * Shows a modal preferences dialog with four tabs: recorder, player, web links and file types. The
 * dialog reads these from the registry, the player's settings and the engine's unit list, and
 * writes them back. The constructor builds the pages and then calls load(); any user edit calls
 * changed(), which enables Apply. apply() writes each page in turn: file-type ownership with a
 * backup of the earlier owner, the links key rebuilt from scratch, the buffer and CD drive
 * settings and, when the engine is ready, the recorder options, which may ask for a reboot. Check
 * boxes carry a tag holding the value last read or written, so apply() acts only where a box
 * differs from it. Preferences opens a fresh dialog from the main window's menu, and cdPlayerLink
 * connects it to the window and CD player.
 */
#include "player/playback/preferences/preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "platform/ui/ui.h"
#include "player/core/engine_link.h"
#include "player/core/player.h"
#include "player/core/settings.h"
#include "player/core/write_menus.h"
#include "player/playback/shell/main_window.h"
#include "player/playback/sound/cd_player.h"
#include "player/playback/sound/sound_kit.h"

namespace lumetra {
namespace {

namespace reg = vexa::reg;

// Registry path under the local machine whose Autorun value backs the AIN box on NT.
constexpr char kCdromService[] = "SYSTEM\\CurrentControlSet\\Services\\Cdrom";
// Name of the value that keeps a type's earlier default value while the player owns the type.
constexpr char kBackupValue[] = "Lumetra_Bak";
constexpr char kNoRecorders[] = "No CD recorders available";
// Compared with the lowercased first seven characters of an address.
constexpr char kHttp[] = "http://";

// A file type the player can own: its key under the classes root and the owner's value.
struct FileType {
    const char* checkBox;
    const char* caption;
    // Path under the classes root whose default value is read and written.
    const char* key;
    const char* owner;  // null: the audio CD play command, built from the program's folder
};
// Order matches fileTypes_ and every loop of four below.
constexpr FileType kFileTypes[] = {
    {"ckMP3", "&MP3 Audio Files", ".mp3", "Lumetra.MP3"},
    {"ckWAV", "WA&V Audio Files", ".wav", "Lumetra.WAV"},
    {"ckPlayList", "P&laylist Files", ".m3u", "Lumetra.Playlist"},
    {"ckCD", "A&udio CD's", "AudioCD\\shell\\play\\command", nullptr},
};

struct Tab {
    const char* caption;
    const char* key;
    const char* tooltip;
};
// Order matches the pages built in the constructor.
constexpr Tab kTabs[] = {
    {"&Recorder Options", "tabRecorder", "Set Recorder Preferences"},
    {"&Player Options", "tabPlayer", "Set Player Preferences"},
    {"&Web Links", "tabLinks", "Set Web Links"},
    {"&File Types", "tabFileTypes", "Select File Ownership"},
};

std::string cdOwnerValue() {
    QString folder = Player::programDirectory();
    // Drops one trailing backslash so the path has no doubled separator: folder "F\" gives
    // "\"F\Lumetra.exe\" -cd".
    if (folder.endsWith('\\')) folder.chop(1);
    return "\"" + folder.toStdString() + "\\Lumetra.exe\" -cd";
}

std::string ownerValue(const FileType& type) {
    return type.owner ? type.owner : cdOwnerValue();
}

bool isOwnValue(const FileType& type, const std::string& value) {
    // For the CD entry, any value containing "Lumetra" counts as the player's, whatever folder it
    // names.
    return type.owner ? value == type.owner : value.find("Lumetra") != std::string::npos;
}

// A text value cut at its first NUL; nothing when it cannot be read.
std::optional<std::string> readText(reg::Key root, const std::string& path,
                                    const std::string& name) {
    std::string value;
    if (reg::readString(root, path, name, &value) != reg::kSuccess) return std::nullopt;
    // With no NUL in the value, find gives npos and the whole value is kept.
    return value.substr(0, value.find('\0'));
}

// The first byte of a value (0 or 1 for the driver options); nothing when it cannot be read.
std::optional<uint8_t> readFirstByte(const std::string& path, const std::string& name) {
    reg::Key key = 0;
    if (reg::openKey(reg::kLocalMachine, path, &key) != reg::kSuccess) return std::nullopt;
    uint8_t data[64] = {};
    uint32_t size = sizeof data;
    // An empty value is treated like an unreadable one.
    const bool ok = reg::queryValue(key, name, nullptr, data, &size) == reg::kSuccess && size > 0;
    reg::closeKey(key);
    return ok ? std::optional<uint8_t>(data[0]) : std::nullopt;
}

void writeByte(const std::string& path, const std::string& name, bool on) {
    reg::Key key = 0;
    // Silently does nothing when the key cannot be opened.
    if (reg::openKey(reg::kLocalMachine, path, &key) != reg::kSuccess) return;
    const uint8_t byte = on ? 1 : 0;
    reg::setValue(key, name, reg::kRegBinary, &byte, 1);
    reg::closeKey(key);
}

// "X: " and the unit's name.
QString unitEntry(int32_t unit) {
    const int32_t address = callEngine<XvGetUnitAddressProc>(XV_ORD_GET_UNIT_ADDRESS, unit);
    char name[64] = {};
    callEngine<XvGetUnitNameProc>(XV_ORD_GET_UNIT_NAME, unit, name);
    // The low byte of the unit's address becomes the leading character that other code matches
    // against letters.
    return QString(QChar(char(address & 0xFF))) + ": " + QString::fromLatin1(name).trimmed();
}

void setBoxAndTag(QCheckBox* box, bool on) {
    box->setChecked(on);
    // Tag "1" on, empty off; applyFileTypes compares the tag with "1" and applyRecorder reads it
    // as a number.
    setTagOf(box, on ? "1" : "");
}

bool validAddress(const std::string& address) {
    QString scheme = QString::fromStdString(address.substr(0, 7)).toLower();
    return scheme == kHttp;
}

QGroupBox* frame(const char* title, QWidget* parent) {
    auto* box = new QGroupBox(QString::fromUtf8(title), parent);
    return box;
}

}  // namespace

OptionsDialog::OptionsDialog(PlayerState& state, WriteMenus* menus, CdPlayerLink cd,
                             QWidget* parent)
    : QDialog(parent), state_(state), menus_(menus), cd_(std::move(cd)) {
    setObjectName("frmOptions");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("tbsOptions");
    QWidget* pages[] = {buildRecorderPage(), buildPlayerPage(), buildLinksPage(),
                        buildFileTypesPage()};
    // Each page gets an indexed object name, a key property, a caption and a tooltip from kTabs.
    for (int i = 0; i < 4; ++i) {
        pages[i]->setObjectName(QStringLiteral("picOptions(%1)").arg(i));
        pages[i]->setProperty("key", kTabs[i].key);
        tabs_->addTab(pages[i], QString::fromUtf8(kTabs[i].caption));
        tabs_->setTabToolTip(i, QString::fromUtf8(kTabs[i].tooltip));
    }
    connect(tabs_, &QTabWidget::currentChanged, this, [this, pages](int shown) {
        // Only the shown page is enabled; the array of page pointers is copied into the lambda.
        for (int i = 0; i < 4; ++i) pages[i]->setEnabled(i == shown);
    });
    layout->addWidget(tabs_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("cmdOK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cmdCancel");
    apply_ = new QPushButton("&Apply", this);
    apply_->setObjectName("cmdApply");
    for (QPushButton* button : {ok, cancel, apply_}) buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] {
        apply();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] {
        apply();
        // Apply turns itself off until the next change; OK applies and closes.
        apply_->setEnabled(false);
    });
    // Called last, once every control it fills exists.
    load();
}

QWidget* OptionsDialog::buildRecorderPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QGroupBox* select = frame("Select Recorder", page);
    auto* selectLayout = new QVBoxLayout(select);
    recorder_ = new QComboBox(select);
    recorder_->setObjectName("cboRecorder");
    default_ = new QCheckBox("Always use this recorder as the &default device", select);
    default_->setObjectName("ckDefault");
    selectLayout->addWidget(recorder_);
    selectLayout->addWidget(default_);
    QGroupBox* properties = frame("Recorder Properties", page);
    auto* grid = new QGridLayout(properties);
    ain_ = new QCheckBox("A&uto Insert Notification (AIN)", properties);
    ain_->setObjectName("ckAIN");
    disconnect_ = new QCheckBox("D&isconnect  (Must be turned on)", properties);
    disconnect_->setObjectName("ckDisconnect");
    warn_ = new QLabel("(Must be turned off)", properties);
    warn_->setObjectName("lblWarn");
    blocked_ = new QLabel("Automatically controlled", properties);
    blocked_->setObjectName("lblBlocked");
    blocked_->setStyleSheet("color: #ff0000");
    grid->addWidget(ain_, 0, 0);
    grid->addWidget(warn_, 0, 1);
    // Shares a cell with warn_; loadRecorders leaves one of the two shown.
    grid->addWidget(blocked_, 0, 1);
    grid->addWidget(disconnect_, 1, 0);
    layout->addWidget(select);
    layout->addWidget(properties);
    layout->addStretch();
    // activated comes only from user choice, not from setCurrentIndex during loading.
    connect(recorder_, &QComboBox::activated, this, &OptionsDialog::recorderChosen);
    for (QCheckBox* box : {default_, ain_, disconnect_}) {
        connect(box, &QCheckBox::clicked, this, &OptionsDialog::changed);
    }
    return page;
}

QWidget* OptionsDialog::buildPlayerPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QGroupBox* buffering = frame("Audio File Sound Buffering", page);
    auto* grid = new QGridLayout(buffering);
    buffer_ = new QSlider(Qt::Horizontal, buffering);
    buffer_->setObjectName("sldBuffer");
    // Stored as the "Buffers" setting.
    buffer_->setRange(0, 10);
    buffer_->setTickPosition(QSlider::TicksBelow);
    auto* note = new QLabel(
        "Changes will not take effect until the next time the program launches.", buffering);
    note->setStyleSheet("color: #ff0000");
    note->setWordWrap(true);
    grid->addWidget(new QLabel("Smaller Buffers", buffering), 0, 0);
    grid->addWidget(buffer_, 0, 1);
    grid->addWidget(new QLabel("Larger Buffers", buffering), 0, 2);
    grid->addWidget(note, 1, 0, 1, 3);
    QGroupBox* cdOptions = frame("CD Player Options", page);
    auto* cdLayout = new QVBoxLayout(cdOptions);
    cdPlayer_ = new QComboBox(cdOptions);
    cdPlayer_->setObjectName("cboCDPlayer");
    cdLayout->addWidget(new QLabel("Use this drive to play Audio CD's", cdOptions));
    cdLayout->addWidget(cdPlayer_);
    layout->addWidget(buffering);
    layout->addWidget(cdOptions);
    layout->addStretch();
    // load() blocks this signal while it sets the value, so loading does not enable Apply.
    connect(buffer_, &QSlider::valueChanged, this, &OptionsDialog::changed);
    connect(cdPlayer_, &QComboBox::activated, this, [this] {
        changed();
        // Recorded so apply() knows to act on the CD device; the CD player hears of the drive at
        // once, before any apply.
        driveChanged_ = true;
        cd_.driveChanged(cdPlayer_->currentText());
    });
    return page;
}

QWidget* OptionsDialog::buildLinksPage() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    links_ = new QListWidget(page);
    links_->setObjectName("lstLinks");
    auto* buttons = new QVBoxLayout;
    auto* add = new QPushButton("A&dd Link...", page);
    add->setObjectName("cmdAddLink");
    modify_ = new QPushButton("&Modify Link...", page);
    modify_->setObjectName("cmdModifyLink");
    delete_ = new QPushButton("&Delete Link", page);
    delete_->setObjectName("cmdDeleteLink");
    for (QPushButton* button : {add, modify_, delete_}) {
        // Keeps these buttons from becoming the dialog's default button.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addWidget(links_);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &OptionsDialog::addLink);
    connect(modify_, &QPushButton::clicked, this, &OptionsDialog::modifyLink);
    connect(links_, &QListWidget::itemDoubleClicked, this, &OptionsDialog::modifyLink);
    connect(delete_, &QPushButton::clicked, this, &OptionsDialog::deleteLink);
    // Enables Modify and Delete only for real links.
    connect(links_, &QListWidget::currentRowChanged, this, &OptionsDialog::linkSelected);
    return page;
}

QWidget* OptionsDialog::buildFileTypesPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QGroupBox* owned = frame("Lumetra owns the following file types:", page);
    auto* boxes = new QVBoxLayout(owned);
    for (int i = 0; i < 4; ++i) {
        // Box i stands for kFileTypes[i].
        fileTypes_[i] = new QCheckBox(QString::fromUtf8(kFileTypes[i].caption), owned);
        fileTypes_[i]->setObjectName(kFileTypes[i].checkBox);
        boxes->addWidget(fileTypes_[i]);
        connect(fileTypes_[i], &QCheckBox::clicked, this, &OptionsDialog::changed);
    }
    layout->addWidget(owned);
    layout->addStretch();
    return page;
}

void OptionsDialog::changed() {
    apply_->setEnabled(true);
}

void OptionsDialog::load() {
    setWindowTitle(QStringLiteral("%1 Preferences").arg(kApplicationTitle));
    for (int i = 0; i < 4; ++i) {
        const auto value = readText(reg::kClassesRoot, kFileTypes[i].key, "");
        // Checked, and tagged as owned, when the key's default value is the player's own.
        setBoxAndTag(fileTypes_[i], value && isOwnValue(kFileTypes[i], *value));
    }
    reg::Key key = 0;
    if (reg::openKey(reg::kLocalMachine, settings::kWebLinksPath, &key) == reg::kSuccess) {
        std::string name;
        std::vector<uint8_t> data;
        // Reads each value of the links key until enumeration fails, cutting each at its first
        // NUL.
        for (uint32_t i = 0; reg::enumValue(key, i, &name, nullptr, &data) == reg::kSuccess; ++i) {
            const std::string text(data.begin(), data.end());
            links_->addItem(QString::fromStdString(text.substr(0, text.find('\0'))));
        }
        reg::closeKey(key);
    }
    // Trailing empty placeholder: addLink inserts before it when nothing is selected, Modify and
    // Delete ignore it, and applyLinks skips it.
    links_->addItem(QString());
    modify_->setEnabled(false);
    delete_->setEnabled(false);
    {
        const QSignalBlocker quiet(buffer_);
        buffer_->setValue(int(settings::readDword("Buffers").value_or(0)));
    }
    loadDrives();
    loadRecorders();
    tabs_->setCurrentIndex(0);
    // setCurrentIndex(0) does not emit when the index is already 0, so the other pages are
    // disabled here to match the tab rule.
    for (int i = 1; i < tabs_->count(); ++i) tabs_->widget(i)->setEnabled(false);
    // Last, because loadRecorders can call changed() through recorderChosen.
    apply_->setEnabled(false);
}

void OptionsDialog::loadDrives() {
    const int32_t count = callEngine<XvScanUnitsProc>(XV_ORD_SCAN_UNITS);
    QStringList drives;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t unit = callEngine<XvGetUnitProc>(XV_ORD_GET_UNIT, i);
        const int32_t type = callEngine<XvGetUnitTypeProc>(XV_ORD_GET_UNIT_TYPE, unit);
        // Keeps only units of the four listed type codes.
        if (type == 4 || type == 5 || type == 6 || type == 27) drives << unitEntry(unit);
    }
    drives.sort();
    cdPlayer_->addItems(drives);
    const auto player = settings::readText("DefaultPlayer", 128);
    int chosen = 0;
    // Picks the first sorted entry whose leading character matches the first character of the
    // DefaultPlayer setting, otherwise entry 0; with no drives there is no selection.
    for (int i = 0; player && !player->empty() && i < drives.size(); ++i) {
        if (drives[i].front() == QChar(player->front())) {
            chosen = i;
            break;
        }
    }
    cdPlayer_->setCurrentIndex(drives.isEmpty() ? -1 : chosen);
}

void OptionsDialog::loadRecorders() {
    // No engine: a placeholder entry, all recorder controls disabled, and the warning label left
    // showing.
    if (!state_.engineReady) {
        recorder_->addItem(kNoRecorders);
        recorder_->setEnabled(false);
        for (QCheckBox* box : {ain_, disconnect_, default_}) box->setEnabled(false);
        blocked_->hide();
        return;
    }
    // Each item's data is its unit number, which applyRecorder stores.
    for (int32_t unit : state_.recorderUnits) recorder_->addItem(unitEntry(unit), unit);
    const auto useDefault = settings::readText("RecorderDefault", 2);
    // A non-empty value with a nonzero first byte means the recorder is always used.
    const bool byDefault = useDefault && !useDefault->empty() && useDefault->front() != '\0';
    default_->setChecked(byDefault);
    int chosen = 0;
    if (byDefault) {
        const auto letter = settings::readDword("Recorder");
        for (int i = 0; letter && i < recorder_->count(); ++i) {
            // The Recorder setting holds the character code of the entry's leading character.
            if (uint32_t(recorder_->itemText(i).front().unicode()) == *letter) {
                chosen = i;
                break;
            }
        }
    }
    recorder_->setCurrentIndex(chosen);
    blocked_->setVisible(state_.usesHelper);
    warn_->setVisible(!state_.usesHelper);
    // Fills AIN and Disconnect for the chosen recorder, then Apply is turned off again.
    recorderChosen();
    apply_->setEnabled(false);
}

void OptionsDialog::recorderChosen() {
    if (state_.isNT) {
        // On NT, Disconnect is forced on and locked, and tagged "1" so it never counts as changed.
        setBoxAndTag(disconnect_, true);
        disconnect_->setEnabled(false);
        uint32_t autorun = 0;
        if (reg::readDword(reg::kLocalMachine, kCdromService, "Autorun", &autorun) ==
            reg::kSuccess) {
            ain_->setChecked(autorun != 0);
            // The tag keeps the number read, which applyRecorder compares with the box.
            setTagOf(ain_, QString::number(autorun));
        }
    } else {
        const QString entry = recorder_->currentText();
        // The device key comes from the entry's leading character, or 0 when there is no entry.
        deviceKey_ = recorderDeviceKey(entry.isEmpty() ? 0 : char(entry.front().unicode()));
        for (QCheckBox* box : {ain_, disconnect_}) {
            const char* name = box == ain_ ? "AutoInsertNotification" : "Disconnect";
            // An unreadable value leaves the box and its tag as they were.
            if (const auto value = readFirstByte(deviceKey_, name)) {
                box->setChecked(*value != 0);
                setTagOf(box, QString::number(*value));
            }
        }
    }
    // Always enables Apply, including when called while loading.
    changed();
}

// Asks for a web address; nothing when the answer is empty or is refused for its scheme.
std::optional<QString> askAddress(const char* prompt, const char* title,
                                  const std::string& preset = {}) {
    const auto answer = vexa::ui::inputBox(prompt, title, preset);
    // Cancel or an empty answer yields nothing, with no message.
    if (!answer || answer->empty()) return std::nullopt;
    if (!validAddress(*answer)) {
        vexa::ui::messageBox(*answer + " does not appear to be a valid web address.",
                             "Invalid Web Address", vexa::ui::kMbIconInformation);
        return std::nullopt;
    }
    return QString::fromStdString(*answer);
}

void OptionsDialog::addLink() {
    const auto address =
        askAddress("Enter the web address for the new link listing:", "Add Link...");
    if (!address) return;
    const int selected = links_->currentRow();
    // Inserts before the selected row, or before the placeholder when nothing is selected.
    // Example: [a, b, ""] with no selection gives at = 2 and [a, b, new, ""].
    const int at = selected >= 0 ? selected : links_->count() - 1;
    links_->insertItem(at, *address);
    // The new item becomes current only when a row was selected.
    if (selected >= 0) links_->setCurrentRow(at);
    changed();
}

void OptionsDialog::modifyLink() {
    QListWidgetItem* item = links_->currentItem();
    // The placeholder row cannot be edited.
    if (!item || links_->currentRow() == links_->count() - 1) return;
    const auto address =
        askAddress("Enter a new web address for this link listing:", "Modify Link...",
                   item->text().toStdString());
    if (!address) return;
    item->setText(*address);
    changed();
}

void OptionsDialog::deleteLink() {
    const int row = links_->currentRow();
    if (row < 0 || row == links_->count() - 1) return;
    delete links_->takeItem(row);
    // Selection moves to the previous row. Example: deleting row 0 of [a, b, ""] leaves [b, ""]
    // with row 0 current.
    links_->setCurrentRow(std::max(0, row - 1));
    changed();
}

void OptionsDialog::linkSelected() {
    const bool real = links_->currentRow() >= 0 && links_->currentRow() < links_->count() - 1;
    modify_->setEnabled(real);
    delete_->setEnabled(real);
}

void OptionsDialog::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_Tab) {
        // Ctrl+Tab cycles through the tabs, wrapping from the last to the first.
        tabs_->setCurrentIndex((tabs_->currentIndex() + 1) % tabs_->count());
        return;
    }
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Plain Enter or Return that reaches the dialog acts like OK.
        apply();
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OptionsDialog::apply() {
    applyFileTypes();
    applyLinks();
    settings::writeDword("Buffers", uint32_t(buffer_->value()));
    const QString drive = cdPlayer_->currentText();
    if (!drive.isEmpty()) {
        // Only the drive's leading character is stored, matching how loadDrives reads it.
        settings::writeBytes("DefaultPlayer", reg::kRegSz,
                             std::string(1, char(drive.front().unicode())));
    }
    if (cd_.cdMode() && driveChanged_) {
        if (cd_.discPresent()) {
            vexa::ui::messageBox(
                "The default CD player will be set once the currently\nplaying "
                "disc is ejected from the drive.",
                "Information", vexa::ui::kMbIconInformation);
        } else {
            // With no disc present, the CD device is reopened right away on the new drive.
            cd_.OpenCDDevice();
        }
    }
    // Without the engine, the recorder page holds only a placeholder, so nothing of it is written.
    if (state_.engineReady) applyRecorder();
}

void OptionsDialog::applyFileTypes() {
    for (int i = 0; i < 4; ++i) {
        const FileType& type = kFileTypes[i];
        const bool owned = tagOf(fileTypes_[i]) == "1";
        const bool wanted = fileTypes_[i]->isChecked();
        // Only boxes whose state differs from their tag are written.
        if (wanted == owned) continue;
        reg::Key key = 0;
        // When the key cannot be opened or created, the tag is kept, so the next apply tries
        // again.
        if (settings::OpenOrCreateKey(reg::kClassesRoot, type.key, &key) != reg::kSuccess) continue;
        if (wanted) {
            const std::string previous =
                readText(reg::kClassesRoot, type.key, "").value_or(std::string());
            const std::string owner = ownerValue(type);
            // The earlier default value is saved under the backup name before the owner value
            // replaces it; sizes include the terminating NUL.
            reg::setValue(key, kBackupValue, reg::kRegSz, previous.c_str(),
                          uint32_t(previous.size() + 1));
            reg::setValue(key, "", reg::kRegSz, owner.c_str(), uint32_t(owner.size() + 1));
        } else {
            const auto backup = readText(reg::kClassesRoot, type.key, kBackupValue);
            const std::string value =
                backup && !isOwnValue(type, *backup) ? *backup : std::string();
            reg::setValue(key, "", reg::kRegSz, value.c_str(), uint32_t(value.size() + 1));
        }
        reg::closeKey(key);
        setTagOf(fileTypes_[i], wanted ? "1" : "");
    }
}

void OptionsDialog::applyLinks() {
    // The key is deleted and rebuilt, so removed links disappear; if recreating it fails, nothing
    // is written.
    reg::deleteKey(reg::kLocalMachine, settings::kWebLinksPath);
    reg::Key key = 0;
    if (settings::OpenOrCreateKey(reg::kLocalMachine, settings::kWebLinksPath, &key) !=
        reg::kSuccess) {
        return;
    }
    for (int i = 0; i < links_->count() - 1; ++i) {
        const std::string link = links_->item(i)->text().toStdString();
        // Values Link0 to LinkN-1 follow list order, without the placeholder.
        reg::setValue(key, "Link" + std::to_string(i), reg::kRegSz, link.c_str(),
                      uint32_t(link.size() + 1));
    }
    reg::closeKey(key);
}

void OptionsDialog::applyRecorder() {
    const QString entry = recorder_->currentText();
    if (!entry.isEmpty()) settings::writeDword("Recorder", entry.front().unicode());
    settings::writeBytes("RecorderDefault", reg::kRegBinary,
                         std::string(1, default_->isChecked() ? '\1' : '\0'));
    const auto differs = [](const QCheckBox* box) {
        // A tag left empty because its value was unreadable reads as 0.
        return box->isChecked() != (tagOf(box).toInt() != 0);
    };
    if (differs(ain_) || differs(disconnect_)) {
        if (vexa::ui::messageBox("Auto Insert Notification and Disconnect cannot be set without\n"
                                 "rebooting the computer. Do you wish to reboot now?",
                                 kApplicationTitle,
                                 vexa::ui::kMbYesNo | vexa::ui::kMbIconQuestion) ==
            vexa::ui::kIdYes) {
            // AIN and Disconnect are written only when the user agrees to reboot: on NT only
            // Autorun is written, elsewhere both bytes under the recorder's device key.
            if (state_.isNT) {
                reg::writeDword(reg::kLocalMachine, kCdromService, "Autorun",
                                ain_->isChecked() ? 1 : 0);
            } else {
                writeByte(deviceKey_, "AutoInsertNotification", ain_->isChecked());
                writeByte(deviceKey_, "Disconnect", disconnect_->isChecked());
            }
            if (vexa::system::requestRestart("Lumetra") != vexa::system::RestartOutcome::kStarted) {
                vexa::ui::messageBox(kRestartRefused, kApplicationTitle,
                                     vexa::ui::kMbIconInformation);
            }
        }
    }
    if (recorder_->currentIndex() >= 0) {
        // Makes the chosen unit current and rebuilds the speed menu for it.
        state_.currentRecorder = recorder_->currentData().toInt();
        if (!state_.isNT) state_.recorderDeviceKey = deviceKey_;
        if (menus_) menus_->SetupSpeedMenu();
    }
}

CdPlayerLink cdPlayerLink(MainWindow& window, CdPlayer& cd) {
    CdPlayerLink link;
    // The lambdas hold the window and CD player by reference, so both must outlive the link.
    link.cdMode = [&window] { return window.cdMode(); };
    link.discPresent = [&cd] { return cd.discPresent(); };
    link.driveChanged = [&cd](const QString& drive) { cd.setDriveChanged(drive); };
    link.OpenCDDevice = [&cd] { cd.OpenCDDevice(); };
    return link;
}

Preferences::Preferences(MainWindow& window, PlayerState& state, WriteMenus& menus, CdPlayerLink cd)
    : QObject(&window), window_(window), state_(state), menus_(menus), cd_(std::move(cd)) {
    connect(window_.menus().action("mnuPreferences"), &QAction::triggered, this,
            &Preferences::open);
}

void Preferences::open() {
    // A new dialog each time, so it reloads everything; it is destroyed when exec() returns.
    OptionsDialog dialog(state_, &menus_, cd_, &window_);
    dialog.exec();
}

}  // namespace lumetra
