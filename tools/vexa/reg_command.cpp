// vexa reg query|set|delete|export KEY [NAME] [--type sz|dword|binary|multi_sz] [--data VALUE]
//
// KEY is a root ("HKEY_CURRENT_USER" or "HKCU", ...) and a path: HKCU\Software\Vexa\Lumetra.
// query prints one line per value, "NAME<TAB>TYPE<TAB>DATA" ("(Default)" for the unnamed
// value), then one line per subkey with its full name. Data: texts as they are, numbers in
// decimal, binary data in hex, the strings of a multi-string joined by the two characters \0.
// export prints the subtree in the REGEDIT4 text form.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/registry/registry.h"
#include "tools/common/command.h"
#include "tools/vexa/vexa_tool.h"

namespace vexa::tools {
namespace {

using Bytes = std::vector<uint8_t>;
// This is the two characters backslash and zero, not a NUL byte. It is the command-line boundary
// between the strings of a multi-string, used to split --data and to join query output.
constexpr const char* kMultiSeparator = "\\0";

// A key as typed, split at its first backslash. root is the handle from rootByName, 0 when the
// name is unknown. rootName is the text before the backslash, and path is the rest.
struct KeyName {
    reg::Key root = 0;
    std::string rootName;
    std::string path;
};

std::optional<KeyName> parseKeyName(const std::string& text) {
    size_t cut = text.find('\\');
    // With no backslash, cut is npos, so the whole text is the root name and the path stays empty;
    // "HKCU" names the root itself.
    KeyName name{reg::rootByName(text.substr(0, cut)), text.substr(0, cut),
                 cut == std::string::npos ? "" : text.substr(cut + 1)};
    // The only refusal here is an unknown root name, which gives the 0 handle. The path is not
    // checked.
    if (!name.root) return std::nullopt;
    return name;
}

// ---- data in the forms of the command line and of the export --------------------------------

std::string hexBytes(const Bytes& data, const char* separator) {
    std::string out;
    char byte[4];
    for (size_t i = 0; i < data.size(); ++i) {
        // byte has room for two hex digits and the NUL. With "," as separator, {0x01, 0xff} gives
        // "01,ff"; with "" it gives "01ff".
        std::snprintf(byte, sizeof(byte), "%02x", data[i]);
        out += (i ? separator : "") + std::string(byte);
    }
    return out;
}

std::optional<Bytes> parseSz(const std::string& text) {
    // Never fails: the text's bytes and one terminating NUL, so "ab" is stored as 3 bytes.
    Bytes data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

std::optional<Bytes> parseDword(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    // Base 0 lets strtoull read decimal, 0x-prefixed hex and 0-prefixed octal, so "0x80000000"
    // gives 2147483648.
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // Refuses an empty text, trailing characters ("12x"), a range error, anything above 32 bits
    // ("4294967296") and any text starting with a minus sign.
    if (text.empty() || *end || errno || value > UINT32_MAX || text[0] == '-') return std::nullopt;
    uint32_t number = uint32_t(value);
    Bytes data(sizeof(number));
    // The number is stored in host byte order, the same order showDword and exportDword read it
    // back in.
    std::memcpy(data.data(), &number, sizeof(number));
    return data;
}

std::optional<Bytes> parseBinary(const std::string& text) {
    // Needs an even count of hex digits. An empty text passes and yields no bytes.
    if (text.size() % 2 || !std::all_of(text.begin(), text.end(), isxdigit)) return std::nullopt;
    Bytes data;
    for (size_t i = 0; i < text.size(); i += 2) {
        // Each pair of digits becomes one byte: "01ff" gives {0x01, 0xff}.
        data.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return data;
}

// Each piece between separators is stored followed by a NUL, and one more NUL closes the list.
// "a\0bc" gives a,0,b,c,0,0, and an empty text gives only the closing NUL.
std::optional<Bytes> parseMultiSz(const std::string& text) {
    Bytes data;
    size_t start = 0;
    while (!text.empty()) {
        // find answers npos when no separator is left, and min turns that into the text's end, so
        // the last piece runs to it.
        size_t end = std::min(text.find(kMultiSeparator, start), text.size());
        data.insert(data.end(), text.begin() + std::ptrdiff_t(start),
                    text.begin() + std::ptrdiff_t(end));
        data.push_back(0);
        if (end == text.size()) break;
        // Skips both separator characters. A separator at the very end ("a\0") leaves start at
        // text.size(), so one empty string is stored before the closing NUL: a,0,0,0.
        start = end + std::strlen(kMultiSeparator);
    }
    data.push_back(0);
    return data;
}

std::string showSz(const Bytes& data) {
    // The bytes up to the first NUL, or all of them when there is none.
    return std::string(data.begin(), std::find(data.begin(), data.end(), uint8_t(0)));
}

std::string showDword(const Bytes& data) {
    // Data that is not exactly four bytes is shown as hex rather than as a number.
    if (data.size() != sizeof(uint32_t)) return hexBytes(data, "");
    uint32_t number = 0;
    std::memcpy(&number, data.data(), sizeof(number));
    return std::to_string(number);
}

std::string showBinary(const Bytes& data) {
    return hexBytes(data, "");
}

std::string showMultiSz(const Bytes& data) {
    std::string out;
    size_t start = 0;
    // Stops at the data's end or at a NUL where a string would start, so nothing after the list's
    // closing NUL is shown. A last string with no NUL runs to the end.
    while (start < data.size() && data[start] != 0) {
        size_t end =
            size_t(std::find(data.begin() + std::ptrdiff_t(start), data.end(), 0) - data.begin());
        // The separator goes only between strings, the inverse of parseMultiSz: a,0,b,c,0,0 shows
        // as "a\0bc".
        if (!out.empty()) out += kMultiSeparator;
        out.append(data.begin() + std::ptrdiff_t(start), data.begin() + std::ptrdiff_t(end));
        start = end + 1;
    }
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Escapes each backslash and double quote with a backslash, so C:\Skins is written
        // "C:\\Skins".
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string exportHex(uint32_t type, const Bytes& data) {
    // REG_BINARY is tagged hex:, and any other type hex(N): with N its decimal type code. The
    // bytes follow as comma-separated pairs.
    std::string tag = type == reg::kRegBinary ? "hex" : "hex(" + std::to_string(type) + ")";
    return tag + ":" + hexBytes(data, ",");
}

// A text keeps the quoted form only when it is exactly its characters and one NUL; any other
// byte count is written as hex so that nothing changes on the way back.
std::string exportSz(const Bytes& data) {
    bool plain = !data.empty() && data.back() == 0 &&
                 std::find(data.begin(), data.end(), uint8_t(0)) == data.end() - 1;
    return plain ? quoted(showSz(data)) : exportHex(reg::kRegSz, data);
}

std::string exportDword(const Bytes& data) {
    // Exactly four bytes are written as dword: and eight lower-case hex digits, so 0x80000000
    // gives dword:80000000. Any other length falls back to the hex form with the dword code.
    if (data.size() != sizeof(uint32_t)) return exportHex(reg::kRegDword, data);
    uint32_t number = 0;
    std::memcpy(&number, data.data(), sizeof(number));
    // "dword:", eight digits and the NUL take 15 of the 16 chars.
    char text[16];
    std::snprintf(text, sizeof(text), "dword:%08" PRIx32, number);
    return text;
}

// One row per value type the tool knows: the --type word, the name query prints and the type code.
// It also holds the functions that turn --data into bytes, bytes into query text, and bytes into
// export text.
struct TypeForm {
    const char* option;
    const char* name;
    uint32_t type;
    std::optional<Bytes> (*parse)(const std::string&);
    std::string (*show)(const Bytes&);
    std::string (*exportData)(const Bytes&);
};

// Only sz and dword have an export form of their own; binary and multi-string export as hex.
constexpr std::array<TypeForm, 4> kTypes{{
    {"sz", "REG_SZ", reg::kRegSz, parseSz, showSz, exportSz},
    {"dword", "REG_DWORD", reg::kRegDword, parseDword, showDword, exportDword},
    {"binary", "REG_BINARY", reg::kRegBinary, parseBinary, showBinary,
     [](const Bytes& d) { return exportHex(reg::kRegBinary, d); }},
    {"multi_sz", "REG_MULTI_SZ", reg::kRegMultiSz, parseMultiSz, showMultiSz,
     [](const Bytes& d) { return exportHex(reg::kRegMultiSz, d); }},
}};

// Answers null for an unknown --type word, which set reports as a usage error before it touches
// the registry.
const TypeForm* typeByOption(const std::string& option) {
    for (const TypeForm& form : kTypes) {
        if (option == form.option) return &form;
    }
    return nullptr;
}

// Answers null for a type code outside kTypes. Callers then print the raw code and hex bytes.
const TypeForm* typeByCode(uint32_t type) {
    for (const TypeForm& form : kTypes) {
        if (type == form.type) return &form;
    }
    return nullptr;
}

// ---- the four actions -----------------------------------------------------------------------

// An opened key, closed when it goes out of scope.
struct OpenedKey {
    reg::Key key = 0;
    // A key of 0 means nothing was opened, so a failed open or create leaves nothing to close.
    ~OpenedKey() {
        if (key) reg::closeKey(key);
    }
};

std::string valueLine(const std::string& name, uint32_t type, const Bytes& data) {
    const TypeForm* form = typeByCode(type);
    // A type outside kTypes prints as REG_TYPE_ and its number, with its data as plain hex.
    std::string typeName = form ? form->name : "REG_TYPE_" + std::to_string(type);
    std::string shown = form ? form->show(data) : hexBytes(data, "");
    return (name.empty() ? "(Default)" : name) + "\t" + typeName + "\t" + shown + "\n";
}

int query(const KeyName& keyName, const std::string& fullName,
          const std::optional<std::string>& name) {
    OpenedKey opened;
    if (reg::Status st = reg::openKey(keyName.root, keyName.path, &opened.key)) {
        return failWin32("cannot open " + fullName, st);
    }
    std::string out;
    std::string valueName;
    uint32_t type = 0;
    Bytes data;
    // Enumerates by index until enumValue answers nonzero; the end of the values and a failure
    // both end the loop.
    for (uint32_t i = 0; reg::enumValue(opened.key, i, &valueName, &type, &data) == 0; ++i) {
        // With a NAME, only values whose names match it ignoring case are kept, so "skin" finds
        // "Skin".
        if (!name || strcasecmp(name->c_str(), valueName.c_str()) == 0) {
            out += valueLine(valueName, type, data);
        }
    }
    // A named query that matched nothing fails with the not-found code, the same code as a missing
    // key.
    if (name && out.empty())
        return failWin32("no value " + *name + " in " + fullName, reg::kErrorFileNotFound);
    std::string subkey;
    // Subkeys are listed only for a query without NAME. All output is gathered first, so a refused
    // query prints nothing to standard output.
    for (uint32_t i = 0; !name && reg::enumKey(opened.key, i, &subkey) == 0; ++i) {
        out += fullName + "\\" + subkey + "\n";
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

int set(const KeyName& keyName, const std::string& fullName, const std::optional<std::string>& name,
        const std::string& typeOption, const std::optional<std::string>& dataText) {
    // Type and data are checked before createKey, so refused input creates no key.
    const TypeForm* form = typeByOption(typeOption);
    if (!form) return fail("unknown type '" + typeOption + "' (sz, dword, binary, multi_sz)");
    if (name && !dataText) return fail("set " + *name + " needs --data VALUE");
    std::optional<Bytes> data;
    if (dataText && !(data = form->parse(*dataText))) {
        return failWin32("'" + *dataText + "' is no " + form->name + " data",
                         reg::kErrorInvalidParameter);
    }
    OpenedKey opened;
    if (reg::Status st = reg::createKey(keyName.root, keyName.path, &opened.key)) {
        return failWin32("cannot create " + fullName, st);
    }
    // Without NAME, set only creates the key. Past here data is present, because a NAME made
    // --data required and its parse succeeded.
    if (!name) return 0;
    if (reg::Status st =
            reg::setValue(opened.key, *name, form->type, data->data(), uint32_t(data->size()))) {
        return failWin32("cannot set " + *name + " in " + fullName, st);
    }
    return 0;
}

int remove(const KeyName& keyName, const std::string& fullName,
           const std::optional<std::string>& name) {
    if (!name) {
        // Without NAME the whole key goes through deleteKey. With NAME, the key must open and only
        // that value is deleted.
        reg::Status st = reg::deleteKey(keyName.root, keyName.path);
        return st ? failWin32("cannot delete " + fullName, st) : 0;
    }
    OpenedKey opened;
    reg::Status st = reg::openKey(keyName.root, keyName.path, &opened.key);
    // deleteValue runs only when the open succeeded, and either failing status produces the same
    // message.
    if (!st) st = reg::deleteValue(opened.key, *name);
    return st ? failWin32("cannot delete " + *name + " in " + fullName, st) : 0;
}

// Writes a blank line and the [full name] header, then one line per value, with @ for the unnamed
// one. It then recurses depth first, so a key's values come before its subkeys' sections.
reg::Status exportKey(reg::Key key, const std::string& fullName, std::string* out) {
    *out += "\n[" + fullName + "]\n";
    std::string name;
    uint32_t type = 0;
    Bytes data;
    for (uint32_t i = 0; reg::enumValue(key, i, &name, &type, &data) == 0; ++i) {
        const TypeForm* form = typeByCode(type);
        *out += (name.empty() ? "@" : quoted(name)) + "=" +
                (form ? form->exportData(data) : exportHex(type, data)) + "\n";
    }
    std::string subkey;
    for (uint32_t i = 0; reg::enumKey(key, i, &subkey) == 0; ++i) {
        OpenedKey child;
        // The first failing status stops the whole export and is passed back to exportTree.
        if (reg::Status st = reg::openKey(key, subkey, &child.key)) return st;
        if (reg::Status st = exportKey(child.key, fullName + "\\" + subkey, out)) return st;
    }
    return reg::kSuccess;
}

int exportTree(const KeyName& keyName, const std::string& fullName) {
    OpenedKey opened;
    std::string out = "REGEDIT4\n";
    reg::Status st = reg::openKey(keyName.root, keyName.path, &opened.key);
    // out is printed only when every key was written, so a failed export leaves standard output
    // empty.
    if (!st) st = exportKey(opened.key, fullName, &out);
    if (st) return failWin32("cannot export " + fullName, st);
    std::fputs(out.c_str(), stdout);
    return 0;
}

int regCommand(const Args& given) {
    Args args = given;
    std::string typeOption = "sz", dataText;
    // Options are taken from the copy before the positional count is checked. --type keeps sz when
    // it is not given.
    takeOption(args, "--type", &typeOption);
    // hasData tells an explicit --data "" apart from no --data at all, which dataText alone
    // cannot.
    bool hasData = takeOption(args, "--data", &dataText);
    if (args.size() < 2 || args.size() > 3) return fail("usage: vexa reg ACTION KEY [NAME]");
    const std::string& action = args[0];
    std::optional<KeyName> keyName = parseKeyName(args[1]);
    if (!keyName) return failWin32("unknown root in " + args[1], reg::kErrorInvalidParameter);
    // fullName keeps the key as typed, so messages and subkey lines repeat the user's spelling and
    // case.
    std::string fullName = args[1];
    std::optional<std::string> name;
    if (args.size() == 3) name = args[2];
    if (action == "query") return query(*keyName, fullName, name);
    if (action == "set") {
        return set(*keyName, fullName, name, typeOption,
                   hasData ? std::optional<std::string>(dataText) : std::nullopt);
    }
    if (action == "delete") return remove(*keyName, fullName, name);
    // export takes no NAME. An export with one falls through to the unknown-action error.
    if (action == "export" && !name) return exportTree(*keyName, fullName);
    return fail("unknown reg action '" + action + "' (query, set, delete, export KEY)");
}

const Registration registration(
    "vexa", "reg",
    "query|set|delete|export KEY [NAME] [--type sz|dword|binary|multi_sz] [--data VALUE]",
    regCommand);

}  // namespace
}  // namespace vexa::tools
