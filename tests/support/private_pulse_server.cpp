/*
 * Starts a PulseAudio daemon on a socket in the temporary folder and drives it through the
 * command-line clients pactl and parec. The loaders, the listings and the constructor's readiness
 * check go through pactl(), which runs the program and turns failure into nullopt; record() reads
 * parec's raw output itself. The methods depend on mPid, which is positive only while there is a
 * daemon to talk to. Loaded modules are not tracked, since they end with the daemon.
 */
#include "tests/support/private_pulse_server.h"

#include "tests/support/spawn.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the program with the environment additions; its exit status and
// standard output.
std::optional<std::string> run(const std::vector<std::string> &command,
                               const std::vector<std::string> &additions, int *status) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = spawn(command, environmentWith(additions), out[1], true);
    // The parent's copy of the write end has to go first: while it is open, the read below would
    // never see end of file.
    close(out[1]);
    std::string output;
    if (pid > 0) {
        char chunk[4096];
        // Output is drained before waitpid, because a child that fills the pipe would block and
        // never exit.
        for (ssize_t count; (count = read(out[0], chunk, sizeof chunk)) > 0;)
            output.append(chunk, static_cast<size_t>(count));
        waitpid(pid, status, 0);
    }
    close(out[0]);
    if (pid <= 0)
        return std::nullopt;
    return output;
}

} // namespace

PrivatePulseServer::PrivatePulseServer() {
    const fs::path runtime = mFolder.path() / "runtime";
    const fs::path socket = mFolder.path() / "native";
    fs::create_directories(runtime);
    // The XDG specification wants the runtime directory open to its owner alone; `replace` drops
    // group and other bits that the umask let through.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    mAddress = "unix:" + socket.string();
    // -n skips the default startup script, so no devices appear by themselves; --daemonize=no
    // keeps the spawned pid the daemon's own; the idle time of -1 keeps it alive between clients.
    const std::vector<std::string> arguments = {
        "pulseaudio",
        "--daemonize=no",
        "-n",
        "--exit-idle-time=-1",
        "--disallow-exit",
        "--use-pid-file=no",
        "--log-target=file:" + (mFolder.path() / "pulseaudio.log").string(),
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket.string(),
    };
    const pid_t pid =
        spawn(arguments, environmentWith({"XDG_RUNTIME_DIR=" + runtime.string(),
                                          "PULSE_RUNTIME_PATH=" + (runtime / "pulse").string()},
                                         {"PULSE_SERVER"}));
    if (pid <= 0)
        return;
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Set before the loop because pactl() refuses to run without a positive mPid; the failure path
    // puts it back to -1.
    mPid = pid;
    // An answered "info" shows that the server takes clients, which the socket file alone would
    // not.
    while (!pactl({"info"})) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid || std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            mPid = -1;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// Waiting for the exit here means the daemon is gone before mFolder, destroyed after this body,
// goes away.
PrivatePulseServer::~PrivatePulseServer() {
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        int status;
        waitpid(mPid, &status, 0);
    }
}

std::optional<std::string>
PrivatePulseServer::pactl(const std::vector<std::string> &arguments) const {
    if (mPid <= 0)
        return std::nullopt;
    std::vector<std::string> command = {"pactl", "--server=" + mAddress};
    command.insert(command.end(), arguments.begin(), arguments.end());
    int status = -1;
    // The C locale keeps pactl's labels in English, which description() matches literally.
    std::optional<std::string> output = run(command, {"LC_ALL=C"}, &status);
    if (!output || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// On success pactl prints the new module's index; only the success counts here.
bool PrivatePulseServer::load(const std::vector<std::string> &arguments) {
    std::vector<std::string> command = {"load-module"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return pactl(command).has_value();
}

bool PrivatePulseServer::loadNullSink(const std::string &name, const std::string &description,
                                      int rate) {
    // Two levels of quotes: the double ones hold the property list together as one module
    // argument, the single ones a description with spaces, as in "device.description='Desk out'".
    // The description itself must therefore contain no quotes. The sink becomes the default only
    // once it is loaded.
    return load({"module-null-sink", "sink_name=" + name, "rate=" + std::to_string(rate),
                 "sink_properties=\"device.description='" + description + "'\""}) &&
           pactl({"set-default-sink", name});
}

bool PrivatePulseServer::loadNullSource(const std::string &name, const std::string &description,
                                        int rate) {
    return load({"module-null-source", "source_name=" + name, "rate=" + std::to_string(rate),
                 "description='" + description + "'"});
}

bool PrivatePulseServer::loadSineSource(const std::string &name, const std::string &description,
                                        double frequency, int rate) {
    // For the name "mic" the chain is the sink mic_tone, a sine played into it, and the source mic
    // remapped from mic_tone.monitor. Each step names what the one before created, so the order is
    // fixed and the first failure stops it.
    const std::string tone = name + "_tone";
    std::ostringstream hertz;
    // Stream formatting writes 440.0 as "440", where std::to_string would give "440.000000".
    hertz << frequency;
    return load({"module-null-sink", "sink_name=" + tone, "rate=" + std::to_string(rate),
                 "sink_properties=\"device.description='" + description + " tone'\""}) &&
           load({"module-sine", "sink=" + tone, "frequency=" + hertz.str()}) &&
           load({"module-remap-source", "master=" + tone + ".monitor", "source_name=" + name,
                 "source_properties=\"device.description='" + description + "'\""});
}

std::vector<int16_t> PrivatePulseServer::record(const std::string &source,
                                                std::size_t frames) const {
    std::vector<int16_t> samples;
    if (mPid <= 0)
        return samples;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return samples;
    const pid_t pid = spawn({"parec", "--server=" + mAddress, "--device=" + source, "--rate=48000",
                             "--channels=1", "--format=s16le", "--raw"},
                            environmentWith({}), out[1]);
    close(out[1]);
    if (pid > 0) {
        // 48,000 frames make a buffer of 96,000 bytes and, below, a deadline of 1 + 5 = 6 seconds.
        std::vector<char> bytes(frames * sizeof(int16_t));
        std::size_t got = 0;
        // The frames' own time and a margin for the stream to start.
        const auto end = std::chrono::steady_clock::now() + 5s +
                         std::chrono::milliseconds(frames * 1000 / 48000);
        while (got < bytes.size() && std::chrono::steady_clock::now() < end) {
            pollfd ready{out[0], POLLIN, 0};
            // The 100 ms timeout brings the loop back to its deadline even when the source
            // delivers nothing.
            if (poll(&ready, 1, 100) <= 0)
                continue;
            const ssize_t count = read(out[0], bytes.data() + got, bytes.size() - got);
            if (count <= 0)
                break;
            got += static_cast<std::size_t>(count);
        }
        // A read may stop in the middle of a sample; the division drops the odd byte.
        samples.resize(got / sizeof(int16_t));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
        // parec records until it is stopped, so without the signal waitpid would not return.
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    return samples;
}

std::vector<std::string> PrivatePulseServer::sourceNames() const {
    std::vector<std::string> names;
    // Each short line starts with index and name. A failed pactl reads as empty text and gives an
    // empty list.
    std::istringstream lines(pactl({"list", "short", "sources"}).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, name;
        if (fields >> index >> name)
            names.push_back(name);
    }
    return names;
}

std::string PrivatePulseServer::description(const std::string &name) const {
    // Sources are searched first, so a name that both kinds share yields the source's description.
    for (const char *kind : {"sources", "sinks"}) {
        std::istringstream lines(pactl({"list", kind}).value_or(""));
        bool inDevice = false;
        for (std::string line; std::getline(lines, line);) {
            const auto start = line.find_first_not_of(" \t");
            if (start == std::string::npos)
                continue;
            const std::string field = line.substr(start);
            // Each Name line switches the match on or off, so a Description counts only within the
            // wanted device's block. The offsets 6 and 13 are the lengths of the two labels:
            // "Name: mic" gives "mic".
            if (field.rfind("Name: ", 0) == 0)
                inDevice = field.substr(6) == name;
            else if (inDevice && field.rfind("Description: ", 0) == 0)
                return field.substr(13);
        }
    }
    return {};
}

} // namespace testing_support
