#include "platform/Terminal.h"

#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Where the echo was switched off, so an interrupt can switch it back on.
termios savedTerminal{};
volatile std::sig_atomic_t echoOff = 0;

extern "C" void restoreEchoAndDie(int signal) {
    if (echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

std::string localeCharset() {
    const char* codeset = ::nl_langinfo(CODESET);
    // The C locale names plain ASCII; mail from cron and most terminals are UTF-8 anyway.
    if (!codeset || !*codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return "UTF-8";
    return codeset;
}

bool inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> readInputLine(bool echo) {
    const bool hide = !echo && inputIsTerminal() && ::tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    if (hide) {
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        std::signal(SIGINT, restoreEchoAndDie);
        std::signal(SIGTERM, restoreEchoAndDie);
        std::signal(SIGHUP, restoreEchoAndDie);
        echoOff = 1;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // Up to and without the line end; nothing at all read means the input has ended.
    std::string line;
    bool got = false;
    for (int c; (c = std::getc(stdin)) != EOF;) {
        got = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (hide) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        echoOff = 0;
    }
    if (!got && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace platform
