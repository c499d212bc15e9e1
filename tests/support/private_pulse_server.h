#pragma once

// A PulseAudio daemon of the test's own, beside the test services' one
// (whose devices other tests count and load their own on), on a socket in a
// temporary folder and with no devices until the test loads them: a null
// sink, a null source of a given description ("ZAVRIK LM52"), a sine
// source. Programs the test starts reach it through PULSE_SERVER
// (environment()). The destructor stops the daemon.
//
// One thread at a time.

#include "tests/support/temp_dir.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

class PrivatePulseServer {
public:
    PrivatePulseServer();
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer &) = delete;
    PrivatePulseServer &operator=(const PrivatePulseServer &) = delete;

    // False when the daemon did not come up.
    bool running() const { return mPid > 0; }
    // "unix:<socket>", and "PULSE_SERVER=unix:<socket>" for a program.
    const std::string &address() const { return mAddress; }
    std::string environment() const { return "PULSE_SERVER=" + mAddress; }

    // pactl against this server, by argument vector: its output, or nullopt
    // when it failed.
    std::optional<std::string> pactl(const std::vector<std::string> &arguments) const;

    // A null sink, made the default sink (where programs monitor to).
    bool loadNullSink(const std::string &name, const std::string &description, int rate = 48000);
    // A null source (silence), as a capture device of that description.
    bool loadNullSource(const std::string &name, const std::string &description, int rate = 48000);
    // A steady sine at the frequency: played into a null sink of its own,
    // whose monitor a source of that name and description offers (a sine
    // source module hands its sound over in blocks of two seconds, too
    // coarse for a recorder's meters).
    bool loadSineSource(const std::string &name, const std::string &description, double frequency,
                        int rate = 48000);

    // `frames` mono 16-bit frames at 48,000 Hz recorded from the source (a
    // sink's monitor: "<sink>.monitor"); fewer when recording failed.
    std::vector<int16_t> record(const std::string &source, std::size_t frames) const;

    // The names of the server's sources (monitors of sinks included).
    std::vector<std::string> sourceNames() const;
    // The description of the source or sink of that name ("" when none).
    std::string description(const std::string &name) const;

private:
    bool load(const std::vector<std::string> &arguments);

    TempDir mFolder;
    std::string mAddress;
    pid_t mPid = -1;
};

} // namespace testing_support
