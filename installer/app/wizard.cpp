/*
 * Runs the installation as a classic QWizard with welcome, optional directory, copying and finish
 * pages, and drives an `Installation` from them. Showing a page calls `pageShown`, which sets its
 * status text from the script; on the copying page it schedules `startCopying`, whose
 * `InstallView` callbacks update the copying page's widgets. Next is gated by
 * `validateCurrentPage` and by each page's `complete` predicate. Back, Cancel and Finish are
 * routed through upgrade, cancel-confirmation and restart checks. In automatic mode `pressLater`
 * presses Next or Finish a second after each page appears.
 */
#include "installer/app/wizard.h"

#include "installer/app/background.h"
#include "installer/app/icon.h"

#include <strings.h>

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cctype>
#include <functional>

#include "installer/src/file_use.h"
#include "installer/src/messages.h"
#include "installer/src/rwpak.h"
#include "installer/src/uninstall.h"
#include "platform/fs/fs.h"
#include "platform/system/system.h"
#include "platform/ui/ui.h"
#include "platform/winmsg/winmsg.h"

namespace vexa::installer {
namespace {

// Limit on the number of characters typed into the target field.
constexpr int kMaxTargetLength = 111;

// The template of each log letter on the finish page.
const char* detailKey(char letter) {
    // Letters without a template return null, and `fillDetails` skips those log lines.
    switch (letter) {
        case 'C':
        case 'E':
        case 'F':
        case 'Q':
        case 'S':
            return "MsgDetail4f";
        case 'D':
            return "MsgDetail4d";
        case 'L':
            return "MsgDetail4l";
        case 'N':
        case 'n':
            return "MsgDetail4ntsys";
        case 'P':
            return "MsgDetail4s";
        case 'R':
            return "MsgDetail4r";
        case 'U':
            return "MsgDetail4u";
        case 'V':
            return "MsgDetail4v";
        case 'X':
        case 'Y':
            return "MsgDetail4xy";
        default:
            return nullptr;
    }
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The setup's picture on the left of the pages: the background's hue, fading downwards.
QPixmap picture(char color) {
    QPixmap pixmap(110, 300);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, pixmap.height());
    // An unknown colour letter gives black, which is replaced by navy so the picture is not plain
    // black.
    QColor hue = backColor(color) == Qt::black ? QColor(0, 0, 128) : backColor(color);
    gradient.setColorAt(0, hue);
    gradient.setColorAt(1, Qt::black);
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

constexpr const char* kRestartRefused =
    "The computer could not be restarted. Please restart it to complete the installation.";

bool rwpakWindowOpen() {
    for (const auto& w : winmsg::enumWindows()) {
        std::string caption = w.caption;
        for (char& c : caption) c = char(std::toupper(uint8_t(c)));
        // The match is case-insensitive and on any part of any window's caption.
        if (caption.find("RWPAK") != std::string::npos) return true;
    }
    return false;
}

}  // namespace

SetupWizard::SetupWizard(Setup& setup, Folders& folders, RunMode mode, QWidget* parent)
    : QWizard(parent),
      setup_(setup),
      folders_(folders),
      mode_(mode),
      installation_(setup, folders, copyingView()) {
    setWizardStyle(QWizard::ClassicStyle);
    setWindowTitle(q(setup.settings.banner));
    setWindowIcon(installerIcon());
    const Settings& s = setup.settings;
    // An empty face or "Default" in any case keeps the standard font. A size of zero or less keeps
    // the face's own size.
    if (!s.dialogsFontFace.empty() && strcasecmp(s.dialogsFontFace.c_str(), "Default") != 0) {
        QFont font(q(s.dialogsFontFace));
        if (s.dialogsFontSize > 0) font.setPixelSize(s.dialogsFontSize);
        setFont(font);
    }
    if (!s.dirTarget.empty()) {
        // The field shows the path without a trailing backslash, while `folders_.target` gets one.
        defaultTarget_ = folders.programFiles + s.dirTarget;
        folders_.target = defaultTarget_ + "\\";
    }
    setPage(kWelcome, makeWelcome());
    // Without a directory page, the wizard goes from the welcome page straight to copying.
    if (!s.dirTarget.empty() && !s.upgrade) setPage(kDirectory, makeDirectory());
    setPage(kCopying, makeCopying());
    setPage(kFinish, makeFinish());
    setOption(QWizard::NoBackButtonOnStartPage);
    setOption(QWizard::NoCancelButtonOnLastPage, false);
    connect(this, &QWizard::currentIdChanged, this, [this](int id) { pageShown(id); });
    setPixmap(QWizard::WatermarkPixmap, picture(s.backColor));
    // In an upgrade the copying and finish pages refuse Back.
    disconnect(button(QWizard::BackButton), &QAbstractButton::clicked, this, &QWizard::back);
    connect(button(QWizard::BackButton), &QAbstractButton::clicked, this, [this] {
        if (setup_.settings.upgrade && (currentId() == kCopying || currentId() == kFinish)) {
            message("MsgNoBackUpgrade", ui::kMbOk | ui::kMbIconWarning);
            return;
        }
        back();
    });
    if (mode.hidden) {
        setGeometry(25000, 25000, 100, 100);
    }
}

InstallView SetupWizard::copyingView() {
    InstallView view;
    view.copying = [this](const std::string& name, const std::string& folder) {
        // MsgCopying3 takes the file name and its folder as arguments.
        currentFile_->setText(q(formatMessage(text("MsgCopying3"), {name, folder})));
    };
    view.progress = [this](int percent) {
        progress_->setValue(percent);
        percent_->setText(QString("%1%").arg(percent));
    };
    // Keeps the wizard responsive while `run` blocks, which lets Cancel reach `reject` during
    // copying.
    view.pump = [] { QApplication::processEvents(); };
    return view;
}

// QWizard calls this on Next or Finish; false keeps the current page.
bool SetupWizard::validateCurrentPage() {
    switch (currentId()) {
        case kWelcome:
            return welcomeChecks();
        case kDirectory:
            return directoryAccepted();
        default:
            return true;
    }
}

int32_t SetupWizard::message(const char* key, uint32_t type, const std::vector<std::string>& args) {
    return ui::messageBox(formatMessage(text(key), args), setup_.settings.banner, type);
}

namespace {

// A page whose Next is offered while `complete` says so.
class Page : public QWizardPage {
  public:
    std::function<bool()> complete;
    // A page without a predicate always offers Next.
    bool isComplete() const override { return complete ? complete() : true; }
};

}  // namespace

// The explanation sits at index 0 and the status label last, after a stretch. Callers insert their
// widgets at 1, 2, … so these stay above the stretch.
QWizardPage* SetupWizard::page(QLabel** status, const char* textKey) {
    auto* p = new Page;
    auto* layout = new QVBoxLayout(p);
    auto* large = new QLabel(q(text(textKey)));
    large->setWordWrap(true);
    layout->addWidget(large);
    layout->addStretch();
    *status = new QLabel;
    (*status)->setWordWrap(true);
    layout->addWidget(*status);
    return p;
}

QWizardPage* SetupWizard::makeWelcome() {
    return page(&welcomeStatus_, "MsgExpl1");
}

QWizardPage* SetupWizard::makeDirectory() {
    auto* p = page(&directoryStatus_, "MsgExpl2a");
    auto* layout = static_cast<QVBoxLayout*>(p->layout());
    auto* row = new QHBoxLayout;
    target_ = new QLineEdit(q(defaultTarget_));
    target_->setMaxLength(kMaxTargetLength);
    reset_ = new QPushButton(q(text("MsgDefDirButt")));
    browse_ = new QPushButton(q(text("MsgBrowseButt")));
    row->addWidget(target_);
    row->addWidget(reset_);
    row->addWidget(browse_);
    layout->insertWidget(1, new QLabel(q(text("MsgGetDir2"))));
    // Next stays off while the target field is empty.
    static_cast<Page*>(p)->complete = [this] { return !target_->text().isEmpty(); };
    layout->insertLayout(2, row);
    auto refresh = [this, p] {
        // Reset is enabled only when the field differs from the default, ignoring case.
        reset_->setEnabled(
            strcasecmp(target_->text().toStdString().c_str(), defaultTarget_.c_str()) != 0);
        // QWizard re-asks `isComplete` only when this signal is emitted.
        emit p->completeChanged();
    };
    connect(target_, &QLineEdit::textChanged, p, refresh);
    connect(reset_, &QPushButton::clicked, p, [this] { target_->setText(q(defaultTarget_)); });
    connect(browse_, &QPushButton::clicked, p, [this] {
        QString chosen = QFileDialog::getExistingDirectory(this, q(text("MsgExpl2b")));
        // The dialog gives a host path, converted to Windows form for the field. Cancelling the
        // dialog leaves the field unchanged.
        if (!chosen.isEmpty()) target_->setText(q(fs::toWindows(chosen.toStdString())));
    });
    // Sets the Reset button's state for the default text before any edit.
    refresh();
    return p;
}

QWizardPage* SetupWizard::makeCopying() {
    auto* p = page(&copyingStatus_, "MsgExpl3");
    // Next is held while files are being copied.
    static_cast<Page*>(p)->complete = [this] { return !copying_; };
    auto* layout = static_cast<QVBoxLayout*>(p->layout());
    currentFile_ = new QLabel;
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    percent_ = new QLabel("0%");
    layout->insertWidget(1, currentFile_);
    layout->insertWidget(2, progress_);
    layout->insertWidget(3, percent_);
    return p;
}

QWizardPage* SetupWizard::makeFinish() {
    auto* p = page(&finishText_, "MsgExpl4");
    finishText_->setText(q(text("MsgStatus4")));
    auto* layout = static_cast<QVBoxLayout*>(p->layout());
    // Relies on the explanation label made in `page` being the first QLabel child.
    finishExplanation_ = p->findChildren<QLabel*>().front();
    detailsField_ = new QTextEdit;
    detailsField_->setReadOnly(true);
    detailsField_->hide();
    details_ = new QPushButton(q(text("MsgDetailButt4")));
    layout->insertWidget(1, detailsField_);
    layout->insertWidget(2, details_);
    connect(details_, &QPushButton::clicked, p, [this] {
        // Showing the details hides the explanation and the watermark picture; hiding them
        // restores both.
        bool showing = detailsField_->isHidden();
        detailsField_->setVisible(showing);
        finishExplanation_->setVisible(!showing);
        setPixmap(QWizard::WatermarkPixmap,
                  showing ? QPixmap() : picture(setup_.settings.backColor));
        details_->setText(q(text(showing ? "MsgUndetailButt4" : "MsgDetailButt4")));
    });
    return p;
}

void SetupWizard::pressLater() {
    // Interactive runs press nothing. Each call schedules exactly one press: Finish on the last
    // page, Next on any other.
    if (!mode_.automatic) return;
    QTimer::singleShot(1000, this, [this] {
        if (currentId() == kFinish) {
            accept();
        } else {
            next();
        }
    });
}

void SetupWizard::pageShown(int id) {
    // Once files are installed, for example after Back from the finish page, the pages say so and
    // copying is not repeated.
    const bool installed = installation_.filesInstalled();
    switch (id) {
        case kWelcome:
            welcomeStatus_->setText(q(text(installed ? "MsgStatus1b" : "MsgStatus1a")));
            break;
        case kDirectory:
            directoryShown_ = true;
            directoryStatus_->setText(q(text(installed ? "MsgStatus2b" : "MsgStatus2a")));
            if (mode_.automatic) {
                target_->setEnabled(false);
                browse_->setEnabled(false);
            }
            break;
        case kCopying:
            if (installed) {
                copyingStatus_->setText(q(text("MsgStatus3b")));
            } else {
                // Setting `copying_` and emitting `completeChanged` turns Next off before copying
                // starts.
                copying_ = true;
                emit currentPage()->completeChanged();
                button(QWizard::BackButton)->setEnabled(false);
                // The 500 ms delay lets the page paint before `run` blocks. The early return skips
                // `pressLater`, which `startCopying` calls when copying ends.
                QTimer::singleShot(500, this, [this] { startCopying(); });
                return;
            }
            break;
        case kFinish:
            fillDetails();
            if (mode_.automatic) details_->setEnabled(false);
            break;
        default:
            break;
    }
    // Cancel is disabled only on the welcome page of an automatic run.
    button(QWizard::CancelButton)->setEnabled(id != kWelcome || !mode_.automatic);
    pressLater();
}

void SetupWizard::startCopying() {
    bool ok = installation_.run();
    copying_ = false;
    // A failed run closes the wizard as cancelled, and `main` then rolls back.
    if (!ok) {
        cancelAndClose();
        return;
    }
    progress_->setValue(100);
    percent_->setText("100%");
    currentFile_->clear();
    copyingStatus_->setText(q(text("MsgStatus3a")));
    button(QWizard::BackButton)->setEnabled(true);
    emit currentPage()->completeChanged();
    pressLater();
}

bool SetupWizard::welcomeChecks() {
    const Settings& s = setup_.settings;
    // An upgrade must find the earlier installation and its upgrade file not in use. Its folder
    // then becomes the target.
    if (s.upgrade && !installation_.filesInstalled()) {
        auto found = findInstalled(s.title, s.upgradeFile);
        if (!found) {
            message("MsgNotInstalled", ui::kMbOk | ui::kMbIconError);
            return false;
        }
        auto file = fs::toHost(found->folder + s.upgradeFile);
        if (!file || fileInUse(*file)) {
            message("UnistalErr5", ui::kMbOk | ui::kMbIconError);
            return false;
        }
        folders_.target = found->folder;
        installation_.setUpgradeEntry(found->entry);
    }
    auto has = [this](const char* f) { return rwpak::exists(f, folders_); };
    // With 'R', the run is refused when the first app and both drivers are already present.
    if (s.installRwpak == 'R' && has(rwpak::kApps[0].file) && has(rwpak::kUdfDriver) &&
        has(rwpak::kPacketDriver)) {
        message("MsgNoRDOnRwpak", ui::kMbOk | ui::kMbIconError);
        return false;
    }
    // With 'Y', the checks run in order: NT, then an open RWPAK window, then drivers present
    // without apps 0, 2 and 3. The first match gives the message.
    if (s.installRwpak == 'Y') {
        const char* refusal = nullptr;
        if (system::isNT()) {
            refusal = "MsgNoOnNT";
        } else if (rwpakWindowOpen()) {
            refusal = "MsgRwpakHere";
        } else if (!has(rwpak::kApps[0].file) && !has(rwpak::kApps[2].file) &&
                   !has(rwpak::kApps[3].file) && has(rwpak::kUdfDriver) &&
                   has(rwpak::kPacketDriver)) {
            refusal = "MsgNoRwpakOnRD";
        }
        if (refusal) {
            message(refusal, ui::kMbOk | ui::kMbIconError);
            return false;
        }
    }
    return true;
}

bool SetupWizard::directoryAccepted() {
    // After files are installed, a changed folder is no longer applied.
    if (installation_.filesInstalled()) return true;
    if (auto folder = acceptedTargetFolder(target_->text().toStdString())) {
        folders_.target = *folder;
        return true;
    }
    message("MsgBadDirName", ui::kMbOk | ui::kMbIconError);
    return false;
}

void SetupWizard::fillDetails() {
    QString lines;
    for (const auto& line : installation_.script().logLines()) {
        const char* key = detailKey(line.letter);
        if (!key) continue;
        std::vector<std::string> args{line.value};
        // 'U' lines get the setup's title as a second argument.
        if (line.letter == 'U') args.push_back(setup_.settings.title);
        lines += q(formatMessage(text(key), args)) + "\n";
    }
    detailsField_->setPlainText(lines);
}

void SetupWizard::cancelAndClose() {
    // Read by `cancelRequested` after `exec` returns.
    cancelled_ = true;
    QWizard::reject();
}

void SetupWizard::reject() {
    const int id = currentId();
    // While copying, Cancel only asks the installation to stop, and the wizard stays open.
    if (copying_) {
        installation_.requestCancel();
        return;
    }
    if (setup_.settings.upgrade && (id == kCopying || id == kFinish)) {
        message("MsgNoBackUpgrade", ui::kMbOk | ui::kMbIconWarning);
        return;
    }
    // From the welcome page, the wizard closes without asking unless the directory page has
    // already been shown. The question defaults to No.
    if ((id != kWelcome || directoryShown_) &&
        message("MsgQueryCancel", ui::kMbYesNo | ui::kMbIconQuestion | ui::kMbDefButton2) !=
            ui::kIdYes) {
        return;
    }
    cancelAndClose();
}

void SetupWizard::accept() {
    // Automatic runs skip the question. Cancel keeps the wizard open, and No finishes without a
    // restart.
    if (installation_.restartNeeded() && !mode_.automatic) {
        int32_t answer = message("MsgQueryReboot", ui::kMbYesNoCancel | ui::kMbIconQuestion);
        if (answer == ui::kIdCancel) return;
        // The setup script has no text for a restart the system refuses; saying nothing would
        // leave the user believing the installation is complete.
        if (answer == ui::kIdYes &&
            system::requestRestart("In") != system::RestartOutcome::kStarted) {
            ui::messageBox(kRestartRefused, setup_.settings.banner, ui::kMbOk | ui::kMbIconWarning);
        }
    }
    QWizard::accept();
}

}  // namespace vexa::installer
