/*
 * Reads and writes single values of the player's key. Each call opens the key through OpenedKey
 * and closes it on return, and quietly does nothing when the key cannot be opened.
 */
#include "player/core/settings.h"

#include <vector>

namespace lumetra::settings {
namespace {

// The key, opened for read and write for the life of one access.
class OpenedKey {
  public:
    OpenedKey() { status_ = vexa::reg::openKey(vexa::reg::kLocalMachine, kKeyPath, &key_); }
    ~OpenedKey() {
        // The key is closed only when opening succeeded, so a failed open never hands key_ to
        // closeKey.
        if (ok()) vexa::reg::closeKey(key_);
    }
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    bool ok() const { return status_ == vexa::reg::kSuccess; }
    vexa::reg::Key get() const { return key_; }

  private:
    vexa::reg::Key key_ = 0;
    vexa::reg::Status status_;
};

}  // namespace

std::optional<uint32_t> readDword(const std::string& name) {
    OpenedKey key;
    if (!key.ok()) return std::nullopt;
    uint32_t value = 0;
    uint32_t type = 0;
    uint32_t size = sizeof value;
    // A value whose stored size is anything other than 4 bytes counts as absent, even when the
    // query itself succeeds.
    if (vexa::reg::queryValue(key.get(), name, &type, &value, &size) != vexa::reg::kSuccess ||
        size != sizeof value) {
        return std::nullopt;
    }
    return value;
}

void writeDword(const std::string& name, uint32_t value) {
    OpenedKey key;
    if (key.ok()) vexa::reg::setValue(key.get(), name, vexa::reg::kRegDword, &value, sizeof value);
}

std::optional<std::string> readText(const std::string& name, uint32_t bufferSize) {
    OpenedKey key;
    if (!key.ok()) return std::nullopt;
    std::vector<char> buffer(bufferSize, '\0');
    uint32_t type = vexa::reg::kRegSz;
    uint32_t size = bufferSize;
    if (vexa::reg::queryValue(key.get(), name, &type, buffer.data(), &size) !=
        vexa::reg::kSuccess) {
        return std::nullopt;
    }
    // size is the length the registry reports, which can include the terminator. Cutting at the
    // first NUL drops it, and a text with no NUL is kept whole.
    std::string text(buffer.data(), size);
    return text.substr(0, text.find('\0'));
}

void writeBytes(const std::string& name, vexa::reg::ValueType type, const std::string& bytes) {
    OpenedKey key;
    if (key.ok()) {
        vexa::reg::setValue(key.get(), name, type, bytes.data(),
                            static_cast<uint32_t>(bytes.size()));
    }
}

// Unlike the other functions, this one does not use kKeyPath or OpenedKey; it passes root and
// subKey straight to createKey.
uint32_t OpenOrCreateKey(vexa::reg::Key root, const std::string& subKey, vexa::reg::Key* key) {
    return vexa::reg::createKey(root, subKey, key);
}

}  // namespace lumetra::settings
