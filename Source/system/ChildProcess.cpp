#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// posix_spawn from libc: no shell, no PATH look-up, and no extra library for one function.
namespace
{
/** Starts the program with inputText on its standard input (and, with errorsTo, its standard
    error into that descriptor); its process id, or -1. */
pid_t spawnWithInput (const juce::String& program, const juce::StringArray& arguments, const juce::String& inputText,
                      int errorsTo = -1)
{
    // A program whose messages are read speaks in the C locale, whatever the user's language.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        if (errorsTo < 0 || (entry.rfind ("LC_", 0) != 0 && entry.rfind ("LANG", 0) != 0))
            environment.push_back (entry);
    }
    if (errorsTo >= 0)
        environment.push_back ("LC_ALL=C");
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    int inputPipe[2];
    if (pipe (inputPipe) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, inputPipe[0], STDIN_FILENO);
    if (errorsTo >= 0)
        posix_spawn_file_actions_adddup2 (&actions, errorsTo, STDERR_FILENO);
    // The child gets standard input, output and error only: not the log, streams or sockets.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
#if defined(__APPLE__)
    posix_spawn_file_actions_addinherit_np (&actions, STDOUT_FILENO);
    posix_spawn_file_actions_addinherit_np (&actions, STDERR_FILENO);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_CLOEXEC_DEFAULT);
#else
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
#endif

    std::vector<std::string> texts;
    texts.push_back (program.toStdString());
    for (auto& a : arguments)
        texts.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& t : texts)
        argv.push_back (t.data());
    argv.push_back (nullptr);

    pid_t pid = 0;
    // Started by its path as given, never looked up through PATH.
    const int started = posix_spawn (&pid, texts[0].c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    close (inputPipe[0]);

    if (started == 0 && inputText.isNotEmpty())
    {
        // A child that exits without reading must not kill us with SIGPIPE.
        auto* previous = std::signal (SIGPIPE, SIG_IGN);
        const char* data = inputText.toRawUTF8();
        size_t left = inputText.getNumBytesAsUTF8();
        while (left > 0)
        {
            const auto n = write (inputPipe[1], data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data += n;
            left -= (size_t)n;
        }
        std::signal (SIGPIPE, previous);
    }
    close (inputPipe[1]);
    return started == 0 ? pid : -1;
}

void waitForExit (pid_t pid)
{
    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

void systemCommand (const juce::String& program, const juce::StringArray& arguments, const juce::String& inputText)
{
    if (const auto pid = spawnWithInput (program, arguments, inputText); pid > 0)
        waitForExit (pid);
}

juce::String systemCommandErrors (const juce::String& program, const juce::StringArray& arguments,
                                  const juce::String& inputText)
{
    int errorPipe[2];
    if (pipe (errorPipe) != 0)
        return {};
    const auto pid = spawnWithInput (program, arguments, inputText, errorPipe[1]);
    close (errorPipe[1]);
    juce::MemoryOutputStream errors;
    char buffer[4096];
    for (;;)
    {
        const auto n = read (errorPipe[0], buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        errors.write (buffer, (size_t)n);
    }
    close (errorPipe[0]);
    if (pid > 0)
        waitForExit (pid);
    return errors.toString();
}

void startProgram (const juce::String& program, const juce::StringArray& arguments)
{
    if (const auto pid = spawnWithInput (program, arguments, {}); pid > 0)
        std::thread ([pid] { waitForExit (pid); }).detach();
}
