/*
 * Parses the program's arguments into one action, and supplies the version text, the usage text
 * and each action's exit code.
 */
#include "CommandLine.h"

#include "KeyCommands.h"

#ifndef PLAYER_VERSION
#error "PLAYER_VERSION must be defined (the project's version)"
#endif

CommandLine ParseCommandLine(const std::vector<std::string> &arguments)
{
    CommandLine result;
    bool optionsEnded = false;
    for (const std::string &word : arguments) {
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (word == "-h" || word == "--help")) {
            result.action = CommandLine::Help;
            return result;
        } else if (!optionsEnded && word == "--version") {
            result.action = CommandLine::Version;
            return result;
        } else if (!optionsEnded && !word.empty() && word[0] == '-') {
            // Only the first unknown option is reported; later ones keep its error.
            if (result.action != CommandLine::Invalid) {
                result.action = CommandLine::Invalid;
                result.error = "player: unknown option '" + word + "'";
            }
        } else if (result.recording.empty()) {
            // Only the first recording is kept; after "--", words starting with '-' reach this
            // branch too.
            result.recording = word;
        }
    }
    return result;
}

std::string VersionText()
{
    return std::string("Player ") + PLAYER_VERSION;
}

std::string Usage()
{
    return "Usage: player [OPTION] [RECORDING]\n"
           "Plays a video recording exported by a video recorder or an IP camera.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "  --version      show the version and exit\n"
           "  --             every later word is a recording, even one starting with '-'\n"
           "\n"
           "Keys in the window:\n" +
           KeysHelpText();
}

int ExitCode(CommandLine::Action action)
{
    return action == CommandLine::Invalid ? 2 : 0;
}
