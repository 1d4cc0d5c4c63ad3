/*
 * Runs the pictlet program as a child process for a test and gathers its exit code and both output
 * streams. The streams go to files in the work folder, so the child cannot stall on a full pipe
 * while the parent only polls. The files are read once the child has ended and are then removed.
 */
#include "thumbnailer/PictletRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace velvik::thumbnailer::testing {

namespace {

// A file that cannot be opened gives an empty string.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The work folder must exist, and runs at the same time need separate folders because the file
// names are fixed.
PictletRun runPictlet(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workDir) {
    const std::string program = PICTLET_PATH;
    const std::filesystem::path errPath = workDir / "pictlet.stderr";
    const std::filesystem::path outPath = workDir / "pictlet.stdout";

    // These pointers borrow from program and arguments, which outlive the spawn call; the list
    // must end with a null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    PictletRun run;
    // posix_spawn returns the error number itself rather than setting errno.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // WNOHANG makes waitpid return 0 while the child runs, so the deadline is checked about every
    // 5 ms.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "pictlet did not finish";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal has no exit code, so the initial value stays.
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.stdErr = slurp(errPath);
    run.stdOut = slurp(outPath);
    std::filesystem::remove(errPath);
    std::filesystem::remove(outPath);
    return run;
}

}  // namespace velvik::thumbnailer::testing
