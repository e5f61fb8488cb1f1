// plix_analyse run as a user runs it: arguments, exit status and the exact JSON lines.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// exitStatus stays -1 when the command could not start or did not exit normally; lines hold
// standard output split at newlines.
struct Run
{
    int exitStatus = -1;
    std::vector<std::string> lines;
};

// Wraps the text in single quotes and turns each quote inside it into '\'' (close, escaped quote,
// reopen), so spaces, dollars and backslashes reach the tool as they are: it's becomes 'it'\''s'.
std::string shellQuoted (const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += (c == '\'') ? std::string ("'\\''") : std::string (1, c);
    return quoted + "'";
}

// Runs the tool through the shell with each argument quoted; standard error is discarded, so only
// standard output is checked.
Run runTool (const std::vector<std::string>& arguments)
{
    std::string command = shellQuoted (PLIX_ANALYSE_PATH);
    for (const auto& argument : arguments)
        command += " " + shellQuoted (argument);
    command += " 2>/dev/null";

    Run run;
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return run;

    std::string output;
    std::array<char, 4096> chunk {};
    size_t got = 0;
    // All output is read before pclose, which waits for the child, so nothing in the pipe is lost.
    while ((got = std::fread (chunk.data(), 1, chunk.size(), pipe)) > 0)
        output.append (chunk.data(), got);

    const int status = pclose (pipe);
    // pclose returns a wait status; a child that did not exit normally, such as one killed by a
    // signal, maps to -1, which no test expects.
    run.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;

    std::istringstream stream (output);
    // getline drops each newline and still yields a last line that has none.
    for (std::string line; std::getline (stream, line);)
        run.lines.push_back (line);

    return run;
}

// Everything before the wall time, which is the only field that varies between runs.
std::string withoutSeconds (const std::string& line, std::string& seconds)
{
    // Anchored at the end: seconds must be the last field and be followed only by the closing
    // brace.
    static const std::regex tail (R"(,"seconds":([0-9.eE+-]+)\}$)");
    std::smatch match;
    if (! std::regex_search (line, match, tail))
        return "no seconds field in: " + line;

    seconds = match[1];
    // The prefix stops just before the comma that opens the seconds field.
    return line.substr (0, static_cast<size_t> (match.position (0)));
}

// The raw JSON text of one field's value (strings keep their quotes).
std::string field (const std::string& line, const std::string& name)
{
    // The quotes around the name keep "file" from matching "fileName". A value is either a quoted
    // run without quotes or everything up to the next comma or brace.
    const std::regex pattern ("\"" + name + "\":(\"[^\"]*\"|[^,}]*)");
    std::smatch match;
    // "<missing>" makes any comparison fail and names the absence.
    return std::regex_search (line, match, pattern) ? std::string (match[1]) : std::string ("<missing>");
}

class AnalyseTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folders.
        folder = fs::temp_directory_path() / ("plix_analyse_test_" + std::to_string (getpid()));
        fs::create_directories (folder);
    }

    void TearDown() override { fs::remove_all (folder); }

    std::string writeFile (const std::string& name, const std::string& content)
    {
        const auto path = folder / name;
        // The stream is a temporary, so the file is closed at the end of this statement, before
        // the path is returned.
        std::ofstream (path, std::ios::binary) << content;
        return path.string();
    }

    // A stereo 16-bit WAV made with sox; returns its path, or an empty string if sox failed.
    std::string makeWav (const std::string& name, double seconds)
    {
        const auto path = (folder / name).string();
        const std::string command = "sox -n -r 44100 -c 2 -b 16 " + shellQuoted (path) + " synth "
                                    + std::to_string (seconds) + " sine 440 sine 660 2>/dev/null";
        return std::system (command.c_str()) == 0 ? path : std::string();
    }

    fs::path folder;
};

struct ToneCase
{
    const char* name;
    // These are passed to sox's synth effect as they stand.
    const char* soxSynth; // three tones, mixed into both channels
    int rate;
    // tonic and minor hold raw JSON text, numbers without quotes, because field returns the raw
    // value.
    const char* tonic;
    const char* minor;
    const char* key;
};

class AnalyseToolTones : public AnalyseTool, public ::testing::WithParamInterface<ToneCase> {};

TEST_P (AnalyseToolTones, ReportsTheProcessorsResult)
{
    const auto& c = GetParam();
    const std::string name = std::string (c.name) + " chord.wav";
    const auto path = (folder / name).string();
    // The first sox makes three tones on three channels and pipes them as WAV to the second, whose
    // remix puts the sum of all three on each of the two 16-bit channels.
    const std::string make = "sox -n -r " + std::to_string (c.rate) + " -c 3 -t wav - synth 6 " + c.soxSynth
                             + " 2>/dev/null | sox -t wav - -c 2 -b 16 " + shellQuoted (path) + " remix 1-3 1-3 2>/dev/null";
    // ASSERT stops the case here when sox is missing or fails.
    ASSERT_EQ (std::system (make.c_str()), 0) << make;

    const auto run = runTool ({ path });
    EXPECT_EQ (run.exitStatus, 0);
    ASSERT_EQ (run.lines.size(), 1u);
    const auto& line = run.lines[0];

    EXPECT_EQ (field (line, "state"), "\"ready\"") << line;
    // On success the status is an empty string.
    EXPECT_EQ (field (line, "status"), "\"\"") << line;
    EXPECT_EQ (field (line, "valid"), "true") << line;
    EXPECT_EQ (field (line, "fileName"), "\"" + name + "\"") << line;
    EXPECT_EQ (field (line, "tonic"), c.tonic) << line;
    EXPECT_EQ (field (line, "minor"), c.minor) << line;
    EXPECT_EQ (field (line, "key"), std::string ("\"") + c.key + "\"") << line;
    // referenceHz is only checked to within 1 Hz of 440.
    EXPECT_NEAR (std::strtod (field (line, "referenceHz").c_str(), nullptr), 440.0, 1.0) << line;
    EXPECT_GT (std::strtod (field (line, "seconds").c_str(), nullptr), 0.0) << line;
}

// C major expects tonic 0 and minor 0; A minor expects tonic 9 and minor 1. The param name becomes
// the test name.
INSTANTIATE_TEST_SUITE_P (Chords, AnalyseToolTones,
                          ::testing::Values (ToneCase { "CMajor", "pluck C3 pluck E3 pluck G3", 44100, "0", "0", "C Major" },
                                             ToneCase { "AMinor", "sine A3 sine C4 sine E4", 48000, "9", "1", "A Minor" }),
                          [] (const auto& info) { return std::string (info.param.name); });

struct UsageCase
{
    const char* name;
    std::vector<std::string> arguments;
};

class AnalyseToolUsage : public ::testing::TestWithParam<UsageCase> {};

// Usage errors are told apart from per-file failures by exit status 2 and an empty standard
// output.
TEST_P (AnalyseToolUsage, BadUsageExitsWithTwoAndPrintsNothing)
{
    const auto run = runTool (GetParam().arguments);
    EXPECT_EQ (run.exitStatus, 2);
    EXPECT_TRUE (run.lines.empty());
}

// Covers no files, an option without files, the "--" end of options without files, and an unknown
// option even when a file follows.
INSTANTIATE_TEST_SUITE_P (Arguments, AnalyseToolUsage,
                          ::testing::Values (UsageCase { "NoArguments", {} },
                                             UsageCase { "DecodeOnlyWithoutFiles", { "--decode-only" } },
                                             UsageCase { "OptionsEndWithoutFiles", { "--" } },
                                             UsageCase { "UnknownOption", { "--no-such-option", "song.wav" } }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A file that cannot be read still exits 0; the failure is reported in its own line, with the
// default result values shown below.
TEST_F (AnalyseTool, MissingFileFailsCleanlyWithTheProcessorsText)
{
    const auto path = (folder / "missing.wav").string();
    const auto run = runTool ({ path });

    EXPECT_EQ (run.exitStatus, 0);
    ASSERT_EQ (run.lines.size(), 1u);

    std::string seconds;
    EXPECT_EQ (withoutSeconds (run.lines[0], seconds),
               "{\"file\":\"" + path + "\",\"state\":\"failed\",\"status\":\"Cannot read file: missing.wav\","
               "\"valid\":false,\"fileName\":\"\",\"tonic\":0,\"minor\":0,\"key\":\"C Major\",\"referenceHz\":440,"
               "\"tuningCents\":0,\"tempoValid\":false,\"bpm\":0,\"bpmFromLoop\":false");
    EXPECT_GE (std::strtod (seconds.c_str(), nullptr), 0.0);
}

TEST_F (AnalyseTool, NamesAreEscapedInEveryField)
{
    // Quote, backslash, tab and non-ASCII in a file that no reader opens.
    const std::string name = "odd \"na\\me\"\t\xc3\xa9\xe2\x80\xa6.txt";
    const auto path = writeFile (name, "not audio");
    const std::string escaped = "odd \\\"na\\\\me\\\"\\t\xc3\xa9\xe2\x80\xa6.txt";

    const auto run = runTool ({ path });
    EXPECT_EQ (run.exitStatus, 0);
    ASSERT_EQ (run.lines.size(), 1u);

    const std::string folderText = folder.string() + "/";
    // rfind from position 0 returns 0 only when the line starts with the expected prefix.
    EXPECT_EQ (run.lines[0].rfind ("{\"file\":\"" + folderText + escaped + "\",\"state\":\"failed\","
                                   "\"status\":\"Cannot read file: " + escaped + "\",", 0),
               0u)
        << run.lines[0];
}

TEST_F (AnalyseTool, OneLinePerFileInCommandLineOrder)
{
    const auto text = writeFile ("notes.txt", "plain text");
    const auto folderPath = (folder / "loops.wav").string();
    // A folder named like a WAV file, which must fail as unreadable.
    fs::create_directories (folderPath);

    // The "--" ends the options; the test expects the path after it to still be taken as a file,
    // with lines in argument order.
    const auto run = runTool ({ text, "--", folderPath });
    EXPECT_EQ (run.exitStatus, 0);
    ASSERT_EQ (run.lines.size(), 2u);
    EXPECT_EQ (run.lines[0].rfind ("{\"file\":\"" + text + "\",\"state\":\"failed\",\"status\":\"Cannot read file: notes.txt\"", 0), 0u)
        << run.lines[0];
    EXPECT_EQ (run.lines[1].rfind ("{\"file\":\"" + folderPath + "\",\"state\":\"failed\",\"status\":\"Cannot read file: loops.wav\"", 0), 0u)
        << run.lines[1];
}

TEST_F (AnalyseTool, RelativePathsAreResolvedFromTheWorkingDirectory)
{
    writeFile ("here.txt", "plain text");
    const auto previous = fs::current_path();
    fs::current_path (folder);
    const auto run = runTool ({ "here.txt" });
    // The working directory is restored before any assertion, so a failure cannot leave the
    // process inside a folder that TearDown deletes.
    fs::current_path (previous);

    EXPECT_EQ (run.exitStatus, 0);
    ASSERT_EQ (run.lines.size(), 1u);
    // The file field repeats the argument as given, relative path included.
    EXPECT_EQ (run.lines[0].rfind ("{\"file\":\"here.txt\",\"state\":\"failed\",\"status\":\"Cannot read file: here.txt\"", 0), 0u)
        << run.lines[0];
}

// Bytes that the framework's strings mis-measure (here a lone 0x80, which its decoder reads as the
// terminator) would make its path and name copies run past their end: the file is refused unread,
// in both modes, and its name shown with U+FFFD in place of the bytes.
TEST_F (AnalyseTool, NamesTheFrameworkMismeasuresFailCleanly)
{
    const std::string name = "a\x80-and-a-tail-long-enough-to-matter.wav";
    const std::string shown = "a\xef\xbf\xbd-and-a-tail-long-enough-to-matter.wav";
    ASSERT_FALSE (makeWav (name, 1.0).empty());

    const auto previous = fs::current_path();
    fs::current_path (folder);
    // The same file by relative and by absolute path; both must fail the same way.
    const auto run = runTool ({ name, (folder / name).string() });
    const auto decoded = runTool ({ "--decode-only", name });
    fs::current_path (previous);

    EXPECT_EQ (run.exitStatus, 0);
    ASSERT_EQ (run.lines.size(), 2u);

    for (const auto& line : run.lines)
    {
        EXPECT_EQ (field (line, "state"), "\"failed\"") << line;
        EXPECT_EQ (field (line, "status"), "\"Cannot read file: " + shown + "\"") << line;
    }

    EXPECT_EQ (decoded.exitStatus, 0);
    ASSERT_EQ (decoded.lines.size(), 1u);
    EXPECT_EQ (field (decoded.lines[0], "decoded"), "false") << decoded.lines[0];
}

TEST_F (AnalyseTool, SilenceFailsCleanlyWithNoTonalContent)
{
    const auto path = (folder / "silence.wav").string();
    // trim 0 3 gives three seconds of pure silence.
    ASSERT_EQ (std::system (("sox -n -r 44100 -c 2 -b 16 " + shellQuoted (path) + " trim 0 3 2>/dev/null").c_str()), 0);

    const auto run = runTool ({ path });
    EXPECT_EQ (run.exitStatus, 0);
    ASSERT_EQ (run.lines.size(), 1u);
    EXPECT_EQ (field (run.lines[0], "state"), "\"failed\"") << run.lines[0];
    EXPECT_EQ (field (run.lines[0], "status"), "\"No tonal content found in silence.wav\"") << run.lines[0];
    EXPECT_EQ (field (run.lines[0], "valid"), "false") << run.lines[0];
}

TEST_F (AnalyseTool, UnwritableOutputExitsWithOne)
{
    // Writes to /dev/full always fail, so the tool must report that it could not write its line,
    // with status 1.
    const std::string command = shellQuoted (PLIX_ANALYSE_PATH) + " " + shellQuoted ((folder / "missing.wav").string())
                                + " >/dev/full 2>/dev/null";
    const int status = std::system (command.c_str());
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);
}

TEST_F (AnalyseTool, DecodeOnlyReadsEveryFrame)
{
    // 32768 frames per block: 1.5 s at 44100 Hz is two full blocks and a partial one.
    const auto path = makeWav ("tone.wav", 1.5);
    ASSERT_FALSE (path.empty()) << "sox could not make the test file";

    // The missing file still gets a line, with decoded false and zeros in every count.
    const auto run = runTool ({ "--decode-only", path, (folder / "missing.wav").string() });
    EXPECT_EQ (run.exitStatus, 0);
    ASSERT_EQ (run.lines.size(), 2u);

    std::string seconds;
    EXPECT_EQ (withoutSeconds (run.lines[0], seconds),
               "{\"file\":\"" + path + "\",\"decoded\":true,\"format\":\"WAV file\",\"sampleRate\":44100,"
               "\"channels\":2,\"frames\":66150,\"framesRead\":66150");
    EXPECT_EQ (withoutSeconds (run.lines[1], seconds),
               "{\"file\":\"" + (folder / "missing.wav").string() + "\",\"decoded\":false,\"format\":\"\","
               "\"sampleRate\":0,\"channels\":0,\"frames\":0,\"framesRead\":0");
}
} // namespace
