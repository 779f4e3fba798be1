/*
 * Runs a program in a forked child and hands back its exit code and the text of both its outputs.
 * The child's output goes to two hidden files in the working folder, which the parent reads and
 * deletes once the child has ended, so large output cannot fill a pipe and block it. Direct runs,
 * shell lines and interrupted runs all pass through the one internal Run, which differs between
 * them only in program, arguments and the optional signal. ScratchFolder supplies the folder and
 * removes it at the end of its life.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

ScratchFolder::ScratchFolder()
{
    std::random_device random;
    // The process id and a random number together keep test programs that run side by side out of
    // each other's folders.
    path = std::filesystem::temp_directory_path() /
           ("soundfile-app-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path);
}

ScratchFolder::~ScratchFolder()
{
    // With an error code given, a failed removal is reported there and not thrown, since an
    // exception leaving a destructor would end the process.
    std::error_code code;
    std::filesystem::remove_all(path, code);
}

namespace {

ProgramResult Run(const std::string& program, const std::vector<std::string>& arguments,
                  const std::filesystem::path& folder, const std::map<std::string, std::string>& environment,
                  double interruptAfterSeconds, int interruptSignal)
{
    const std::filesystem::path outPath = folder / ".stdout";
    const std::filesystem::path errPath = folder / ".stderr";
    const pid_t child = fork();
    if (child == 0) {
        // Both files are opened before chdir, so a relative `folder` still leads to them. The
        // program path is used after it, so a relative one counts from `folder`.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0 || chdir(folder.c_str()) != 0) {
            // _exit and not exit: the child must not run the exit handlers or flush the stream
            // buffers it copied from the test process. 127 is also what a shell answers for a
            // command it cannot find.
            _exit(127);
        }
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        // The pointers borrow the caller's strings, which live until execv replaces the process.
        // The list has to end with a null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProgramResult result;
    // A failed fork leaves the default exit code of -1, which no program that ran can give.
    if (child < 0) {
        return result;
    }
    // A delay of 0 means no signal at all, which is how RunProgram and RunShell call this.
    if (interruptAfterSeconds > 0) {
        usleep(static_cast<useconds_t>(interruptAfterSeconds * 1e6));
        kill(child, interruptSignal);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return result;
    }
    // A child killed by a signal gets the shell's convention of 128 plus the number, so an
    // unhandled SIGINT (2) reads as 130 and differs from an orderly exit.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    // Some tests compare the whole list of files in the folder, so the capture files must be gone
    // before the result is returned.
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

} // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder, const std::map<std::string, std::string>& environment)
{
    return Run(program, arguments, folder, environment, 0, SIGINT);
}

ProgramResult RunShell(const std::string& commandLine, const std::filesystem::path& folder,
                       const std::map<std::string, std::string>& environment)
{
    return Run("/bin/sh", {"-c", commandLine}, folder, environment, 0, SIGINT);
}

ProgramResult RunProgramInterrupted(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::filesystem::path& folder,
                                    const std::map<std::string, std::string>& environment, double seconds, int signal)
{
    return Run(program, arguments, folder, environment, seconds, signal);
}

ProgramResult RunSoundfile(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                           const std::map<std::string, std::string>& environment)
{
    return RunProgram(SOUNDFILE_PROGRAM, arguments, folder, environment);
}

// `path` needs a folder part, because its parent becomes the working folder and chdir to an empty
// path fails. A failed ASSERT_EQ returns from this helper only: the calling test is marked as
// failed but goes on.
void MakeWaveWithSox(const std::string& path, int rate, int channels, int bits, const std::vector<std::string>& effects)
{
    std::vector<std::string> arguments = {
        "-q", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", std::to_string(bits), path};
    arguments.insert(arguments.end(), effects.begin(), effects.end());
    const ProgramResult made = RunProgram(SOX_PROGRAM, arguments, std::filesystem::path(path).parent_path());
    ASSERT_EQ(made.exitCode, 0) << "sox failed: " << made.err;
}
