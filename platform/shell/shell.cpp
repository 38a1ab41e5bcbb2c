#include "platform/shell/shell.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <mutex>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/shell/desktop_entry.h"

namespace vexa::shell {
namespace {

// How long the opener's own failure is waited for before it counts as started.
constexpr auto kOpenerVerdict = std::chrono::milliseconds(500);
// Shortcut files larger than this are not ours to read.
constexpr std::streamsize kMaxShortcutBytes = 1 << 20;

constexpr const char* kTargetKey = "X-Vexa-Target";
constexpr const char* kArgumentsKey = "X-Vexa-Arguments";
constexpr const char* kWorkingFolderKey = "X-Vexa-WorkingFolder";
constexpr const char* kIconKey = "X-Vexa-Icon";

// "http:", "mailto:"; a one-letter scheme is a drive letter.
bool isUrl(const std::string& target) {
    size_t colon = target.find(':');
    if (colon == std::string::npos || colon < 2 || !std::isalpha((unsigned char)target[0])) {
        return false;
    }
    for (size_t i = 1; i < colon; ++i) {
        char c = target[i];
        if (!std::isalnum((unsigned char)c) && c != '+' && c != '.' && c != '-') return false;
    }
    return true;
}

// An exit code of xdg-open as a Win32 code; a start failure or a signal is no association.
uint32_t openerError(int exitCode) {
    switch (exitCode) {
        case 0:
            return kErrorSuccess;
        case 2:
            return kErrorFileNotFound;
        default:
            return kErrorNoAssociation;
    }
}

// Openers that were still running when their verdict was given. Each run reaps those that
// have ended since, without waiting; any left at exit pass to the system, which reaps them.
class RunningOpeners {
  public:
    void add(process::Child child) {
        std::lock_guard lock(mutex_);
        children_.push_back(std::move(child));
    }
    void reapEnded() {
        std::lock_guard lock(mutex_);
        std::erase_if(children_, [](process::Child& c) {
            return process::wait(c, std::chrono::milliseconds(0)) != process::kStillRunning;
        });
    }

  private:
    std::mutex mutex_;
    std::vector<process::Child> children_;
};

// Runs an opener program; one still running after its first moments counts as started.
uint32_t runOpener(const std::vector<std::string>& argv) {
    static RunningOpeners* running = new RunningOpeners;  // used until the process ends
    running->reapEnded();
    process::Child child = process::start(argv);
    int exitCode = process::wait(child, kOpenerVerdict);
    if (exitCode != process::kStillRunning) return openerError(exitCode);
    running->add(std::move(child));
    return kErrorSuccess;  // still running: started
}

uint32_t runOpener(const std::string& argument) {
    const char* opener = std::getenv("VEXA_OPENER");
    return runOpener({opener && *opener ? opener : "xdg-open", argument});
}

// A host path as a file URI, every byte but the unreserved ones and "/" percent-encoded (so
// that no comma splits a dbus-send array).
std::string fileUri(const std::string& hostPath) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : hostPath) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += char(c);
        } else {
            uri += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return uri;
}

// A Windows path's host form; empty stays empty.
std::optional<std::string> hostForm(const std::string& windowsPath, uint32_t* error) {
    if (windowsPath.empty()) return std::string();
    auto host = fs::toHost(windowsPath, error);
    if (!host) return std::nullopt;
    return host->string();
}

std::string nameOf(const std::string& windowsPath) {
    std::string name = windowsPath.substr(windowsPath.find_last_of("\\/") + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A host path in Windows form; a bare program name (found on the search path) stays as it is.
std::string windowsForm(const std::string& hostPath) {
    return !hostPath.empty() && hostPath[0] == '/' ? fs::toWindows(hostPath) : hostPath;
}

uint32_t writeReplacing(const std::filesystem::path& file, const std::string& text) {
    auto temp = file;
    temp += ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (out.good()) {
            out.close();
            std::error_code ec;
            std::filesystem::rename(temp, file, ec);
            if (!ec) return kErrorSuccess;
        }
    }
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return kErrorAccessDenied;
}

// A desktop entry made elsewhere: its program, arguments, folder, comment and icon.
std::optional<Shortcut> fromStandardKeys(const desktop::Entry& entry) {
    const std::string* exec = entry.find("Exec");
    auto argv = exec ? desktop::splitExec(*exec) : std::nullopt;
    if (!argv || argv->empty()) return std::nullopt;
    Shortcut s;
    s.target = windowsForm(argv->front());
    s.arguments = desktop::joinWindowsArguments({argv->begin() + 1, argv->end()});
    if (const auto* path = entry.find("Path")) s.workingFolder = windowsForm(*path);
    if (const auto* comment = entry.find("Comment")) s.description = *comment;
    if (const auto* icon = entry.find("Icon")) s.icon = windowsForm(*icon);
    return s;
}

std::string valueOr(const desktop::Entry& entry, const char* key) {
    const std::string* value = entry.find(key);
    return value ? *value : std::string();
}

}  // namespace

uint32_t openWithDesktop(const std::string& target) {
    if (target.empty()) return kErrorInvalidParameter;
    if (isUrl(target)) return runOpener(target);
    uint32_t error = kErrorSuccess;
    auto host = fs::toHost(target, &error);
    if (!host) return error;
    std::error_code ec;
    if (!std::filesystem::exists(*host, ec)) return kErrorFileNotFound;
    return runOpener(host->string());
}

uint32_t showProperties(const std::string& target) {
    if (target.empty()) return kErrorInvalidParameter;
    uint32_t error = kErrorSuccess;
    auto host = fs::toHost(target, &error);
    if (!host) return error;
    std::error_code ec;
    if (!std::filesystem::exists(*host, ec)) return kErrorFileNotFound;
    if (const char* program = std::getenv("VEXA_PROPERTIES"); program && *program) {
        return runOpener({program, host->string()});
    }
    return runOpener({"dbus-send", "--session", "--print-reply",
                      "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                      "org.freedesktop.FileManager1.ShowItemProperties",
                      "array:string:" + fileUri(host->string()), "string:"});
}

uint32_t createShortcut(const std::string& shortcutPath, const Shortcut& shortcut) {
    if (shortcut.target.empty()) return kErrorInvalidParameter;
    uint32_t error = kErrorSuccess;
    std::optional<std::string> file, target, folder, icon;
    if (!(file = hostForm(shortcutPath, &error)) || !(target = hostForm(shortcut.target, &error)) ||
        !(folder = hostForm(shortcut.workingFolder, &error)) ||
        !(icon = hostForm(shortcut.icon, &error))) {
        return error;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(*file).parent_path(), ec)) {
        return kErrorPathNotFound;
    }

    std::vector<std::string> argv{*target};
    for (auto& arg : desktop::splitWindowsArguments(shortcut.arguments)) argv.push_back(arg);
    desktop::Entry entry;
    auto add = [&](const char* key, const std::string& value) {
        entry.values.emplace_back(key, value);
    };
    add("Type", "Application");
    add("Version", "1.0");
    add("Name", nameOf(shortcutPath));
    add("Exec", desktop::execLine(argv));
    if (!folder->empty()) add("Path", *folder);
    if (!shortcut.description.empty()) add("Comment", shortcut.description);
    if (!icon->empty()) add("Icon", *icon);
    add(kTargetKey, shortcut.target);
    add(kArgumentsKey, shortcut.arguments);
    add(kWorkingFolderKey, shortcut.workingFolder);
    add(kIconKey, shortcut.icon);
    return writeReplacing(std::filesystem::path(*file), desktop::format(entry));
}

std::optional<Shortcut> resolveShortcut(const std::string& shortcutPath, uint32_t* error) {
    uint32_t status = kErrorSuccess;
    auto fail = [&](uint32_t code) -> std::optional<Shortcut> {
        if (error) *error = code;
        return std::nullopt;
    };
    auto file = fs::toHost(shortcutPath, &status);
    if (!file) return fail(status);
    std::ifstream in(*file, std::ios::binary);
    if (!in) return fail(kErrorFileNotFound);
    std::string text(kMaxShortcutBytes + 1, '\0');
    in.read(text.data(), text.size());
    if (in.gcount() > kMaxShortcutBytes) return fail(kErrorInvalidData);
    text.resize(in.gcount());

    auto entry = desktop::parse(text);
    if (!entry) return fail(kErrorInvalidData);
    std::optional<Shortcut> shortcut;
    if (const auto* target = entry->find(kTargetKey)) {
        shortcut =
            Shortcut{*target, valueOr(*entry, kArgumentsKey), valueOr(*entry, kWorkingFolderKey),
                     valueOr(*entry, "Comment"), valueOr(*entry, kIconKey)};
    } else {
        shortcut = fromStandardKeys(*entry);
    }
    if (!shortcut) return fail(kErrorInvalidData);
    if (error) *error = kErrorSuccess;
    return shortcut;
}

}  // namespace vexa::shell
