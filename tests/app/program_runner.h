// Runs the soundfile program (and sox) as a person would from a shell, in a
// scratch folder of the test's own.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct ProgramResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ScratchFolder {
public:
    ScratchFolder();  // a new empty folder under the system's temporary folder
    ~ScratchFolder(); // removed with everything in it
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path; }
    std::string File(const std::string& name) const { return (path / name).string(); }

private:
    std::filesystem::path path;
};

// Runs `program` with `arguments` in `folder`, with extra environment
// variables, and collects its exit code and both outputs.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder,
                         const std::map<std::string, std::string>& environment = {});

// As RunProgram, but sends `signal` (Ctrl-C's SIGINT unless said) after `seconds`.
ProgramResult RunProgramInterrupted(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::filesystem::path& folder,
                                    const std::map<std::string, std::string>& environment, double seconds,
                                    int signal = 2);

// Runs a shell command line in `folder` (for pipes and redirections).
ProgramResult RunShell(const std::string& commandLine, const std::filesystem::path& folder,
                       const std::map<std::string, std::string>& environment = {});

// The soundfile program under test.
ProgramResult RunSoundfile(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                           const std::map<std::string, std::string>& environment = {});

// Makes a WAVE file with sox: `effects` after "-n", e.g. {"synth", "1", "sine", "440"}.
void MakeWaveWithSox(const std::string& path, int rate, int channels, int bits,
                     const std::vector<std::string>& effects);
