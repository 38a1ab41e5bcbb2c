// The installation itself (the copying page's work): folders, files, shortcuts, registry
// values, the driver service or VxD value and the uninstaller, each recorded as a log line;
// and the rollback of a cancelled installation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "installer/src/items.h"
#include "installer/src/setup.h"

namespace vexa::installer {

// What the installation tells its page and asks of it.
struct InstallView {
    // A new file: its name and folder (MsgCopying3).
    std::function<void(const std::string& name, const std::string& folder)> copying;
    // The percentage shown grew.
    std::function<void(int percent)> progress;
    // Runs waiting events (window messages) while a block is read.
    std::function<void()> pump;
};

enum class FileOutcome { kInstalled, kKept, kFailed, kStopped };

class Installation {
  public:
    Installation(Setup& setup, Folders& folders, InstallView view = {});

    // The whole copying step; false when the installation stopped (a failure was shown, or the
    // user stopped a file), after which the caller requests cancel.
    bool run();
    // Asks for a stop; the running decompression asks the user (MsgQueryCancel).
    void requestCancel() { cancelRequested_ = true; }
    bool cancelRequested() const { return cancelRequested_; }
    // Rolls back what the log lines record (full removal) and shows MsgCancelling, when files
    // were installed and the uninstaller flag is set.
    void rollbackIfNeeded();

    bool restartNeeded() const { return restartNeeded_; }
    bool filesInstalled() const { return filesInstalled_; }
    int percent() const { return percentShown_; }
    const Script& script() const { return setup_.script; }
    // An upgrade: the entry of the product found, whose folder became the target.
    void setUpgradeEntry(std::string entry) { upgradeEntry_ = std::move(entry); }

    // One file item into its destination.
    FileOutcome installFile(const Item& item, const std::string& destination);

  private:
    bool spaceAvailable();
    bool createFolders(const std::string& destination);
    bool installItem(const Item& item);
    bool writeBlock(const Item& item, const std::string& file);
    bool replaceVersioned(const std::string& temp, const std::string& destination);
    void runOnce(const std::string& file);
    void registerDriverService(const std::string& name);
    int32_t show(const char* key, const std::vector<std::string>& args, uint32_t type);
    void addDone(uint64_t bytes);

    Setup& setup_;
    Folders& folders_;
    InstallView view_;
    bool nt_;
    bool restartNeeded_;
    bool cancelRequested_ = false;
    bool filesInstalled_ = false;
    uint64_t bytesDone_ = 0;
    int percentShown_ = 0;
    std::string upgradeEntry_;
};

}  // namespace vexa::installer
