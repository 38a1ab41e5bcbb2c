/*
 * Parses the player's one-string command line into an action, a path argument and a drive letter,
 * and rebuilds that string from argv, turning a POSIX path after a path verb into its drive form.
 */
#include "player/core/command_line.h"

#include <QStringList>
#include <filesystem>

#include "platform/fs/fs.h"

namespace lumetra {

Command parseCommand(const QString& commandLine) {
    const QString trimmed = commandLine.trimmed();
    const QString verb = trimmed.left(3);
    // Searched in the untrimmed line; "-p C:\a.mp3" gives the colon at 4 and the argument
    // "C:\a.mp3".
    const qsizetype colon = commandLine.indexOf(':');
    Command command;
    if (colon >= 1) command.argument = commandLine.mid(colon - 1);
    if (verb == "-p ") command.kind = Command::Play;
    else if (verb == "-a ") command.kind = Command::Add;
    else if (verb == "-o ") command.kind = Command::Open;
    else if (verb == "-cd") command.kind = Command::CdPlay;
    if (command.kind == Command::CdPlay && trimmed.size() >= 5) command.driveLetter = trimmed[4];
    return command;
}

QString commandLineOf(int argc, char** argv) {
    QStringList words;
    for (int i = 1; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    QString line = words.join(' ');
    const QString verb = line.left(3);
    const bool takesPath = verb == "-p " || verb == "-a " || verb == "-o ";
    // Only a path starting with "/" right after the verb is converted.
    if (takesPath && line.size() > 3 && line[3] == '/') {
        const std::filesystem::path host(line.mid(3).toStdString());
        line = verb + QString::fromStdString(vexa::fs::toHostDrive(host));
    }
    return line;
}

}  // namespace lumetra
