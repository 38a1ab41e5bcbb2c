/*
 * Maps the layer's kId* answers and icon flags to Qt's message box types, decides whether a user
 * could answer a box, and runs dialogs on the Qt application's thread. available() either checks
 * the running QApplication or creates one when the environment names a usable display.
 * showMessageBox and showInputBox wrap their dialog in onApplicationThread, which runs it directly
 * or blocks until the application's thread has run it. Answers are written through references
 * captured by the lambdas, so they are read only after that call returns.
 */
#include "platform/ui/desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/ui/ui.h"

namespace vexa::ui::desktop {
namespace {

// One row translating between a kId* answer and a Qt standard button; the table is read both ways,
// id to button when building the box and button to id for the answer.
struct ButtonMapping {
    int32_t id;
    QMessageBox::StandardButton button;
};
constexpr ButtonMapping kButtons[] = {
    {kIdOk, QMessageBox::Ok},         {kIdCancel, QMessageBox::Cancel},
    {kIdAbort, QMessageBox::Abort},   {kIdRetry, QMessageBox::Retry},
    {kIdIgnore, QMessageBox::Ignore}, {kIdYes, QMessageBox::Yes},
    {kIdNo, QMessageBox::No},
};

struct IconMapping {
    uint32_t flag;
    QMessageBox::Icon icon;
};
constexpr IconMapping kIcons[] = {
    {kMbIconError, QMessageBox::Critical},
    {kMbIconQuestion, QMessageBox::Question},
    {kMbIconWarning, QMessageBox::Warning},
    {kMbIconInformation, QMessageBox::Information},
};

// Linear search; an id with no row gives NoButton.
QMessageBox::StandardButton standardButton(int32_t id) {
    for (const auto& b : kButtons) {
        if (b.id == id) return b.button;
    }
    return QMessageBox::NoButton;
}

// Exact match only: the caller passes type & kIconMask, so zero or any flag without a row gives
// NoIcon.
QMessageBox::Icon iconOf(uint32_t flag) {
    for (const auto& i : kIcons) {
        if (i.flag == flag) return i.icon;
    }
    return QMessageBox::NoIcon;
}

// Platforms that draw nowhere a user could answer.
bool headless(const char* platform) {
    // strncmp compares only the prefix, so any value starting with these names counts as headless,
    // for example one carrying platform options after the name.
    return platform && (std::strncmp(platform, "offscreen", 9) == 0 ||
                        std::strncmp(platform, "minimal", 7) == 0);
}

bool desktopInEnvironment() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // A non-empty QT_QPA_PLATFORM decides alone: with QT_QPA_PLATFORM=offscreen and DISPLAY set
    // the answer is false. Only an unset or empty value lets DISPLAY or WAYLAND_DISPLAY decide.
    if (platform && *platform) return !headless(platform);
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// Runs `work` on the application's thread and waits for it.
void onApplicationThread(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) {
        work();
    } else {
        // BlockingQueuedConnection makes this thread wait until the application's event loop has
        // run `work`, so the locals the lambda captured by reference stay alive; the branch above
        // keeps it from being used on the application's own thread, where it would wait on itself.
        QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
    }
}

QString toQt(const std::string& s) {
    // The size is passed explicitly, so text containing NUL bytes is converted whole.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

bool available() {
    // A running QApplication decides by its real platform name. A QCoreApplication without widgets
    // gives false below, since a second application object cannot be created beside it.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return !headless(QGuiApplication::platformName().toUtf8().constData());
    }
    if (QCoreApplication::instance() || !desktopInEnvironment()) return false;
    // Lives as long as the process: boxes may come at any time.
    static int argc = 1;
    // argc and argv are static because QApplication keeps referring to them; the application
    // object is never deleted, so it stays the process's instance.
    static char name[] = "vexa";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return true;
}

int32_t showMessageBox(const std::string& text, const std::string& title, uint32_t icon,
                       const std::vector<int32_t>& buttons, int32_t defaultButton) {
    // Stays the default when the dialog closes without a clicked standard button, since
    // clickedButton is then null and maps to NoButton, which no row of kButtons matches.
    int32_t answer = defaultButton;
    onApplicationThread([&] {
        QMessageBox box(iconOf(icon), toQt(title), toQt(text));
        // Buttons are added in the order the caller lists them.
        for (int32_t id : buttons) box.addButton(standardButton(id));
        box.setDefaultButton(standardButton(defaultButton));
        box.exec();
        auto* clicked = box.clickedButton();
        QMessageBox::StandardButton chosen =
            clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
        for (const auto& b : kButtons) {
            if (b.button == chosen) answer = b.id;
        }
    });
    return answer;
}

std::optional<std::string> showInputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) {
    std::optional<std::string> answer;
    onApplicationThread([&] {
        bool ok = false;
        QString text = QInputDialog::getText(nullptr, toQt(title), toQt(prompt), QLineEdit::Normal,
                                             toQt(defaultText), &ok);
        // Only an accepted dialog sets the answer; a cancelled one leaves it empty.
        if (ok) answer = text.toStdString();
    });
    return answer;
}

bool modifierDown(bool shift) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    // One flag per call: true asks for Shift, false for Ctrl.
    return held.testFlag(shift ? Qt::ShiftModifier : Qt::ControlModifier);
}

}  // namespace vexa::ui::desktop
