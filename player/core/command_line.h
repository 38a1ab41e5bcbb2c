// The player's command line: one string whose first three characters choose the action and
// whose argument runs from one character before its first ":" to its end.
#pragma once

#include <QString>

namespace lumetra {

struct Command {
    enum Kind { None, Play, Add, Open, CdPlay } kind = None;
    QString argument;   // a full path starting with its drive letter; empty without a ":"
    QChar driveLetter;  // "-cd": the fifth character of the trimmed line
};

Command parseCommand(const QString& commandLine);

// The command line of this process: its arguments joined by blanks. A POSIX path after "-p ",
// "-a " or "-o " (as the desktop hands files over) is given in its drive form.
QString commandLineOf(int argc, char** argv);

}  // namespace lumetra
