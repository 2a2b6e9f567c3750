/*
 * Tests the child-process wrapper: spawning from an argument vector with options, waiting,
 * polling, capturing stdout, changing the child's environment and detaching. A local helper turns
 * a spawn failure into an exception, so each test works on a ChildProcess directly. The tests run
 * real system programs and check exit codes, signals, error messages, and that a child's status is
 * handed out only once.
 */
#include "gui/process.h"

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

namespace quorvel::gui {
namespace {

using namespace std::chrono_literals;

// Throwing means a test that only needs a running child does not check the expected itself; the
// error's message becomes the test failure.
ChildProcess start(const std::filesystem::path& program, std::vector<std::string> arguments,
                   SpawnOptions options = {}) {
    auto child = spawn_process(program, arguments, options);
    if (!child) throw std::runtime_error(child.error().message());
    return std::move(*child);
}

// With the format %s| each argument is printed once followed by |. Spaces, $(id), the semicolon
// and * all come back unchanged, which shows no shell parsed the vector.
TEST(Process, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    auto child = start("printf", {"%s|", "two words", "$(id)", "; echo no", "'quoted'", "*"},
                       {.search_path = true, .capture_stdout = true});
    const auto output = child.wait_with_output();
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_TRUE(output->status.success());
    EXPECT_EQ(output->stdout_text, "two words|$(id)|; echo no|'quoted'|*|");
}

// /bin/false exits with code 1. A child ended by SIGTERM reports the signal and is not a success.
TEST(Process, ExitCodesSignalsAndReapingLater) {
    EXPECT_EQ(start("/bin/false", {}).wait()->code, 1);
    auto killed = start("/bin/sleep", {"30"});
    ::kill(killed.pid(), SIGTERM);
    const auto status = killed.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGTERM);
    EXPECT_FALSE(status->success());

    auto later = start("/bin/sleep", {"0.2"});
    // try_wait gives an expected holding an optional: empty while the child runs, and the status
    // once it has ended.
    EXPECT_EQ(later.try_wait().value(), std::nullopt) << "still running";
    std::optional<ExitStatus> ended;
    // Polls up to 100 times at 20 ms, about two seconds, for a sleep of 0.2 s.
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = later.try_wait().value();
        if (!ended) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->success());
    // Once the status has been taken, a further try_wait is an error rather than the same status
    // again.
    EXPECT_FALSE(later.try_wait()) << "reaped once";
}

TEST(Process, MissingProgramsAreSpawnErrors) {
    const auto missing = spawn_process("/nonexistent/quorvel-game", {});
    ASSERT_FALSE(missing);
    const auto* spawn = missing.error().get_if<failure::Spawn>();
    ASSERT_NE(spawn, nullptr);
    EXPECT_EQ(spawn->source, std::errc::no_such_file_or_directory);
    EXPECT_EQ(missing.error().message(),
              "could not start `/nonexistent/quorvel-game`: No such file or directory");
    // A bare name is not looked up on PATH unless asked.
    EXPECT_FALSE(spawn_process("true", {}));
    EXPECT_TRUE(start("true", {}, {.search_path = true}).wait()->success());
}

// The parent sets two variables. The child's changes remove one with nullopt and add a new one,
// while the parent's own environment still holds the removed one afterwards.
TEST(Process, EnvironmentChangesReachOnlyTheChild) {
    setenv("QUORVEL_PROCESS_TEST_KEPT", "kept", 1);
    setenv("QUORVEL_PROCESS_TEST_GONE", "gone", 1);
    auto child = start("/usr/bin/env", {},
                       {.capture_stdout = true,
                        .environment_changes = {{"QUORVEL_PROCESS_TEST_GONE", std::nullopt},
                                                {"QUORVEL_PROCESS_TEST_NEW", "new value"}}});
    const auto output = child.wait_with_output().value().stdout_text;
    EXPECT_NE(output.find("QUORVEL_PROCESS_TEST_KEPT=kept\n"), std::string::npos);
    EXPECT_NE(output.find("QUORVEL_PROCESS_TEST_NEW=new value\n"), std::string::npos);
    EXPECT_EQ(output.find("QUORVEL_PROCESS_TEST_GONE"), std::string::npos);
    EXPECT_STREQ(std::getenv("QUORVEL_PROCESS_TEST_GONE"), "gone");
    // Cleaned up so these variables don't reach later tests in the same process.
    unsetenv("QUORVEL_PROCESS_TEST_KEPT");
    unsetenv("QUORVEL_PROCESS_TEST_GONE");
}

// After detach the handle no longer owns the child. kill with signal 0 only checks that the pid
// exists, and wait on the handle fails.
TEST(Process, ADetachedChildRunsOn) {
    auto child = start("/bin/sleep", {"0.1"});
    const auto pid = child.pid();
    child.detach();
    EXPECT_EQ(::kill(pid, 0), 0) << "still running after its handle let go";
    EXPECT_FALSE(child.wait());
}

}  // namespace
}  // namespace quorvel::gui
