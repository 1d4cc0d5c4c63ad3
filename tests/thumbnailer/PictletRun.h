#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velvik::thumbnailer::testing {

struct PictletRun {
    int exitCode = -1;  // the exit status, or -1 when pictlet did not exit normally
    std::string stdErr;
    std::string stdOut;
};

// Runs the built pictlet with the given arguments (argv[1] onwards), its output streams
// captured in files inside workDir. Kills it and fails the calling test should it not finish
// within a minute, so that a hang shows as a failure rather than a stuck suite.
PictletRun runPictlet(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workDir);

}  // namespace velvik::thumbnailer::testing
