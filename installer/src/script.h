// The setup script in memory: the script text, the line "MS" and the installation's log lines
// after it, and the one rule by which every setting and message is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::installer {

// Room for the script text, as the installer has it; larger scripts are refused.
constexpr size_t kScriptArea = 32000;
constexpr const char* kLogMarkLine = "MS";

class Script {
  public:
    Script() = default;
    // The script as stored in the setup file; the "MS" line is appended.
    static Script fromScript(std::string text);
    // An installation text (script, "MS" line, log lines) as stored in an uninstall log.
    static Script fromInstallationText(std::string text) { return Script(std::move(text)); }

    // The value of the first line that begins with `key` (its length compared, case-sensitive):
    // blanks, tabs and "=" after the key skipped, up to ";" or the line's end, trailing blanks
    // and tabs removed, "\b" replaced by the Title and "\n" by CR LF. A key no line begins
    // with reads as "<key>".
    std::string value(const std::string& key) const;
    // The value with its escapes left as written.
    std::string rawValue(const std::string& key) const;
    // Whether a value counts as given (absent values start with "<").
    static bool given(const std::string& value) { return !value.empty() && value[0] != '<'; }
    // "Yes": a value whose first character is "Y" or "y".
    static bool yes(const std::string& value) {
        return !value.empty() && (value[0] == 'Y' || value[0] == 'y');
    }

    // Log lines: "L=value" CR LF appended to the text.
    void appendLogLine(char letter, const std::string& value);
    // The log lines after the "MS" line, as letter and value; empty when there is no such line.
    struct LogLine {
        char letter;
        std::string value;
    };
    std::vector<LogLine> logLines() const;
    bool hasLogMark() const;

    const std::string& text() const { return text_; }

  private:
    explicit Script(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace vexa::installer
