// The installation wizard: welcome, target directory (when the script proposes one and this is
// no upgrade), copying and finish pages, in automatic mode pressing its own buttons.
#pragma once

#include <QWizard>
#include <memory>
#include <string>

#include "installer/src/install.h"
#include "installer/src/setup.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace vexa::installer {

// `hidden` moves the wizard off-screen and skips the background window and the single-instance
// check. "/h" sets both flags, "/a" only `automatic`.
struct RunMode {
    bool automatic = false;
    bool hidden = false;
};

class SetupWizard : public QWizard {
  public:
    SetupWizard(Setup& setup, Folders& folders, RunMode mode, QWidget* parent = nullptr);

    // Whether the run ended with cancel requested (the caller rolls back).
    bool cancelRequested() const { return installation_.cancelRequested() || cancelled_; }
    Installation& installation() { return installation_; }

    void reject() override;
    void accept() override;
    bool validateCurrentPage() override;

  private:
    // The values are the page ids, and QWizard visits them in ascending order.
    enum PageId { kWelcome, kDirectory, kCopying, kFinish };
    InstallView copyingView();
    QWizardPage* makeWelcome();
    QWizardPage* makeDirectory();
    QWizardPage* makeCopying();
    QWizardPage* makeFinish();
    QWizardPage* page(QLabel** status, const char* textKey);
    void pageShown(int id);
    void pressLater();
    void startCopying();
    bool welcomeChecks();
    bool directoryAccepted();
    void fillDetails();

    std::string text(const char* key) const { return setup_.script.value(key); }
    int32_t message(const char* key, uint32_t type, const std::vector<std::string>& args = {});
    void cancelAndClose();

    // `setup_` and `folders_` are references, so both must outlive the wizard; `folders_.target`
    // is written by the welcome and directory checks.
    Setup& setup_;
    Folders& folders_;
    RunMode mode_;
    // Declared after `setup_`, `folders_` and `mode_`, so it is built after them.
    Installation installation_;
    std::string defaultTarget_;
    // Set once the directory page has been shown; from then on, cancelling from the welcome page
    // asks for confirmation.
    bool directoryShown_ = false;
    bool copying_ = false;
    bool cancelled_ = false;

    // These widgets are owned by their pages and stay null until the matching `make` method runs.
    QLabel *welcomeStatus_ = nullptr, *directoryStatus_ = nullptr, *copyingStatus_ = nullptr;
    QLabel *currentFile_ = nullptr, *percent_ = nullptr, *finishText_ = nullptr;
    QLabel* finishExplanation_ = nullptr;
    QLineEdit* target_ = nullptr;
    QPushButton *reset_ = nullptr, *browse_ = nullptr, *details_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTextEdit* detailsField_ = nullptr;
};

}  // namespace vexa::installer
