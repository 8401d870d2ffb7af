// A test program that hangs prints every thread's stack and aborts before CTest's timeout would
// end it without a word, both with gdb and through the threads themselves.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The subject gets a copy of this process's environment with the two hang settings added.
extern char** environ;

namespace
{
// The status is raw from waitpid and is decoded by the caller. The text is everything the subject
// wrote to stderr.
struct Ended
{
    int status = 0;
    std::string errorText;
};

/** Runs the hanging subject with `environment` added and waits for it, however long it takes. */
Ended runSubject (const std::vector<std::string>& environment)
{
    std::vector<std::string> words { VELTRANE_HANG_SUBJECT_PATH };
    std::vector<char*> argv { words[0].data(), nullptr };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back (*e);
    env.insert (env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    int errorPipe[2];
    // With close-on-exec, the pipe's own ends vanish in the child, leaving its dup2'd stderr as
    // its only writer. The parent then closes its write end, so the read loop ends when the
    // subject exits.
    EXPECT_EQ (::pipe2 (errorPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Stdout is thrown away, so only stderr is collected.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, errorPipe[1], STDERR_FILENO);
    pid_t child = -1;
    const auto spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    ::close (errorPipe[1]);

    Ended ended;
    // If the spawn fails, the status stays 0, which is not signalled, so the test's ASSERT fails
    // as well.
    if (spawned != 0)
    {
        ::close (errorPipe[0]);
        ADD_FAILURE() << "could not start " << argv[0];
        return ended;
    }

    // The pipe is drained before waitpid, so the subject never blocks on a full pipe. EINTR
    // retries the read; any other error stops it.
    char buffer[4096];
    for (ssize_t n; (n = ::read (errorPipe[0], buffer, sizeof (buffer))) != 0;)
        if (n > 0)
            ended.errorText.append (buffer, (size_t) n);
        else if (errno != EINTR)
            break;
    ::close (errorPipe[0]);
    ::waitpid (child, &ended.status, 0);
    return ended;
}

size_t occurrences (const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa"
    // appears in "aaa" twice.
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + 1))
        ++count;
    return count;
}

bool gdbInstalled()
{
    return std::system ("command -v gdb >/dev/null 2>&1") == 0;
}
} // namespace

class HangReporter : public testing::TestWithParam<const char*> {};

TEST_P (HangReporter, AHungTestPrintsEveryThreadsStackAndAborts)
{
    const std::string how = GetParam();
    if (how == "gdb" && ! gdbInstalled())
        GTEST_SKIP() << "gdb is not installed here; the threads print their own stacks instead";

    // A one-second limit makes the watchdog fire quickly. The parameter, "gdb" or "signals",
    // chooses how the stacks are gathered.
    const auto ended = runSubject ({ "VELTRANE_TEST_HANG_SECONDS=1", "VELTRANE_TEST_HANG_STACKS=" + how });

    // WTERMSIG means something only for a signalled status, so this check must stop the test.
    ASSERT_TRUE (WIFSIGNALED (ended.status)) << "status " << ended.status << "\n" << ended.errorText;
    EXPECT_EQ (WTERMSIG (ended.status), SIGABRT);
    EXPECT_NE (ended.errorText.find ("*** HangSubject.BlocksForGood has run for 1 s: it looks hung"), std::string::npos)
        << ended.errorText;
    // Both of the test's threads wait in the one function; the watchdog's own thread is there too.
    EXPECT_GE (occurrences (ended.errorText, "hang_subject_waits_for_good"), 2u) << ended.errorText;
    // The end marker shows that the dump finished before the abort.
    EXPECT_NE (ended.errorText.find ("*** end of the stacks"), std::string::npos) << ended.errorText;
}

INSTANTIATE_TEST_SUITE_P (StackSources, HangReporter, testing::Values ("gdb", "signals"));
