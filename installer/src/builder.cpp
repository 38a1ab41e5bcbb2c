/*
 * Builds a setup file in memory and on disk. The layout is the program image, then for each block
 * (the script first, then each item's source file in item order) the marker text followed by the
 * imploded block, then a closing marker and a 4-byte little-endian checksum of everything before
 * it. Because the marker separates blocks, neither the image nor any compressed block may contain
 * it, and compressBlock tries codec settings until one gives output without it. buildSetup
 * resolves paths from the script, gathers the file data, calls assembleSetup, writes the result
 * and adds execute permission.
 */
#include "installer/src/builder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "installer/dcl/dcl.h"
#include "installer/src/items.h"
#include "installer/src/script.h"
#include "installer/src/setup_file.h"

namespace vexa::installer {
namespace {

bool containsMarker(const std::vector<uint8_t>& data) {
    const std::string marker = markerText();
    // A byte-wise search, so the marker counts even where it is not aligned.
    return std::search(data.begin(), data.end(), marker.begin(), marker.end()) != data.end();
}

// Reads the whole file. nullopt only means the file could not be opened.
std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A path of the script, taken from the script's folder.
std::filesystem::path scriptPath(const std::filesystem::path& folder, std::string value) {
    // Backslashes are turned into slashes first, so "sub\a.bin" becomes folder/sub/a.bin, while
    // absolute paths are kept as they are.
    std::replace(value.begin(), value.end(), '\\', '/');
    std::filesystem::path p(value);
    return p.is_absolute() ? p : folder / p;
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& data) {
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

// Tries at most six settings: binary with 4096, 2048 and 1024, then ascii with the same three. It
// returns the first output that does not contain the marker.
std::optional<std::vector<uint8_t>> compressBlock(const std::vector<uint8_t>& data) {
    // The delivered setting first; the others only when its output happens to hold the marker.
    for (auto mode : {dcl::LiteralMode::kBinary, dcl::LiteralMode::kAscii}) {
        for (uint32_t dict : {4096u, 2048u, 1024u}) {
            auto packed = dcl::implodeBuffer(data.data(), data.size(), mode, dict);
            if (!containsMarker(packed)) return packed;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> assembleSetup(const std::vector<uint8_t>& image,
                                                  const std::string& script,
                                                  const std::vector<std::vector<uint8_t>>& files,
                                                  std::string* error) {
    if (containsMarker(image)) {
        *error = "the program image holds the marker text";
        return std::nullopt;
    }
    // The limit applies to the raw script text, not to its compressed size.
    if (script.size() > kScriptArea) {
        *error = "the script is larger than " + std::to_string(kScriptArea) + " bytes";
        return std::nullopt;
    }
    const std::string markerString = markerText();
    const std::vector<uint8_t> marker(markerString.begin(), markerString.end());
    std::vector<uint8_t> out = image;
    std::vector<std::vector<uint8_t>> blocks;
    // The script is always block 0, and the files follow in the order given.
    blocks.emplace_back(script.begin(), script.end());
    blocks.insert(blocks.end(), files.begin(), files.end());
    for (const auto& block : blocks) {
        auto packed = compressBlock(block);
        if (!packed) {
            *error = "a block cannot be compressed without the marker text";
            return std::nullopt;
        }
        append(out, marker);
        append(out, *packed);
    }
    append(out, marker);
    // The checksum starts from 0 and covers the image, all markers and all blocks. It is stored
    // least significant byte first.
    uint32_t sum = addChecksum(0, out.data(), out.size());
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(sum >> (8 * i)));
    return out;
}

bool buildSetup(const BuildOptions& options, std::string* error, std::filesystem::path* written) {
    auto scriptBytes = readFile(options.script);
    if (!scriptBytes) {
        *error = "cannot read the script " + options.script.string();
        return false;
    }
    std::string scriptText(scriptBytes->begin(), scriptBytes->end());
    Script script = Script::fromScript(scriptText);
    const auto folder = options.script.parent_path();

    std::filesystem::path imagePath = options.defaultImage;
    // Script::given decides whether a raw value counts as set. Without it, the caller's default
    // image is used.
    if (std::string in = script.rawValue("InFileName"); Script::given(in)) {
        imagePath = scriptPath(folder, in);
    }
    std::filesystem::path output = options.output;
    // The script's SetupFileName is only used when the caller gave no output path.
    if (std::string out = script.rawValue("SetupFileName"); output.empty() && Script::given(out)) {
        output = scriptPath(folder, out);
    }
    if (output.empty()) {
        *error = "no setup file named (SetupFileName or -o)";
        return false;
    }
    auto image = readFile(imagePath);
    if (!image) {
        *error = "cannot read the program image " + imagePath.string();
        return false;
    }
    std::vector<std::vector<uint8_t>> files;
    char key[8];
    // Scans Item01 up to kMaxItems and skips numbers that are not set. Shortcuts add no data, so
    // files holds one entry per non-shortcut item in item order.
    for (int n = 1; n <= kMaxItems; ++n) {
        std::snprintf(key, sizeof key, "Item%02d", n);
        std::string value = script.rawValue(key);
        if (!Script::given(value)) continue;
        auto item = parseItem(value);
        if (!item) {
            *error = std::string(key) + ": invalid item: " + value;
            return false;
        }
        if (item->isShortcut()) continue;
        auto source = scriptPath(folder, item->second);
        // An empty second field is treated like an unreadable source file.
        auto data = item->second.empty() ? std::nullopt : readFile(source);
        if (!data) {
            *error = std::string(key) + ": cannot read the source file " + source.string();
            return false;
        }
        files.push_back(std::move(*data));
    }
    auto setup = assembleSetup(*image, scriptText, files, error);
    if (!setup) return false;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(setup->data()), std::streamsize(setup->size()));
    // flush reports any failed write before the stream is closed.
    if (!out.flush()) {
        *error = "cannot write " + output.string();
        return false;
    }
    out.close();
    // Adds execute permission for owner, group and others. This overload throws on failure instead
    // of setting error.
    std::filesystem::permissions(output,
                                 std::filesystem::perms::owner_exec |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    if (written) *written = output;
    return true;
}

}  // namespace vexa::installer
