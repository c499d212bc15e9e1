// Page 6 previewing and recording 30 s from the simulated TQ500 in real
// time, as the user runs it: the page in a window on the X server of
// DISPLAY (scripts/bench starts one), the preview drawn by OpenGL, the
// sound monitored on the default output, the recording written to a
// temporary folder.
// Counters: the CPU time of the whole process per second (process_cores),
// the simulator's own share (its bus thread, which also makes the
// packets: simulator_cores), the rest (driver, preview, monitoring and
// recording: page_cores, against the goal of 0.5), the frames the preview
// drew per second, and the pictures of the file: written in their own
// slots, repeated in a slot without its own, lost. The threads' CPU
// seconds are printed by name.

#include "Platform/app/preferences.h"
#include "Platform/app/scheduler.h"
#include "Platform/app/workspace.h"
#include "Platform/usb/simulated_tq500.h"
#include "Tavrel/AV/GLSupport.h"
#include "Tavrel/AV/RKVideoView.h"
#include "Tavrel/Common/FreeSpace.h"
#include "Tavrel/Common/MessageBoxAlerts.h"
#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Device/TQ500/hw.h"
#include "Tavrel/Pages/Step5View.h"
#include "Tavrel/Pages/WizardPages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr double kSeconds = 30.0;
constexpr double kGoalCores = 0.5;

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec * 1e-9;
}

// Each thread's CPU seconds so far, by thread ID, with its name.
struct ThreadTime {
    std::string name;
    double seconds = 0.0;
};
std::map<int, ThreadTime> threadTimes() {
    std::map<int, ThreadTime> times;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "tid (name) state ..." with utime and stime the 14th and 15th fields.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        for (int i = 3; i < 14 && rest >> field; ++i) {
        }
        unsigned long long utime = 0, stime = 0;
        rest >> utime >> stime;
        times[std::stoi(line.substr(0, open))] = {line.substr(open + 1, close - open - 1),
                                                  double(utime + stime) / tick};
    }
    return times;
}

double simulatorSeconds(const std::map<int, ThreadTime> &times) {
    double seconds = 0.0;
    for (const auto &[tid, time] : times)
        if (time.name == platform::kSimulatedBusThreadName)
            seconds += time.seconds;
    return seconds;
}

// Runs the event loop until `done` holds or `limit` seconds have passed,
// looking every 10 ms. The loop waits for its events as the program's does
// (processEvents alone returns at once when none is pending, and a loop of
// it would spend a core of its own).
bool runUntil(const std::function<bool()> &done, double limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit * 1000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QApplication &application() {
    static int argc = 1;
    static char name[] = "suite_bench";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        if (!getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        RKUseCompatibilityProfileByDefault();
        return new QApplication(argc, argv);
    }();
    return *app;
}

struct PictureCounts {
    long recorded = -1, repeated = -1, lost = -1;
};
PictureCounts pictureCounts(const std::filesystem::path &log) {
    PictureCounts counts;
    std::ifstream in(log);
    const std::regex line(R"(Video frames: (\d+) recorded, (\d+) repeated, (\d+) lost)");
    std::smatch m;
    for (std::string text; std::getline(in, text);)
        if (std::regex_search(text, m, line))
            counts = {std::stol(m[1]), std::stol(m[2]), std::stol(m[3])};
    return counts;
}

void BM_Step5PageRecording30s(benchmark::State &state) {
    if (!getenv("DISPLAY")) {
        state.SkipWithError("no X server (DISPLAY); scripts/bench starts one");
        return;
    }
    QApplication &app = application();
    (void)app;
    // The log and the recording go to a home of the benchmark's own.
    std::optional<std::string> home;
    if (const char *value = getenv("HOME"))
        home = value;
    char pattern[] = "/tmp/suite-bench-step5-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    setenv("HOME", folder.c_str(), 1);
    alog_reset();

    double wall = 0, cpu = 0, simulator = 0;
    uint64_t drawn = 0;
    std::map<int, ThreadTime> before, after;
    {
        std::unique_ptr<platform::SimulatedTq500> sim =
            usb_simulated_tq500(platform::SimulatedTq500::Clock::RealTime);
        ScopedUsbHost host(*sim);
        platform::QtScheduler scheduler;
        platform::MemoryPreferenceDomain prefs;
        ui::VolumeFreeSpace freeSpace;
        ui::MessageBoxAlerts alerts(nullptr);
        tavrel::PageContext context{scheduler, prefs,  freeSpace, platform::workspace(),
                                    alerts,    nullptr};
        tavrel::Step5View page(context);
        page.setBkImageName(QStringLiteral("SubStep5"));
        page.resize(580, 380);
        page.show();
        tavrel::Step5ViewLogic &logic = page.pageLogic();
        logic.awakeFromNib();
        logic.state().g_RecordFolder = folder.string();
        logic.state().g_RecordingTime = 60;
        logic.state().g_SpeakerVolume = 2.5f;
        logic.onSetActive();
        auto *record = page.findChild<QAbstractButton *>(QStringLiteral("mRec"));
        if (!runUntil([&] { return record->isEnabled(); }, 10)) {
            state.SkipWithError("Record was not enabled");
            logic.onKillActive();
            return;
        }
        page.findChild<QLineEdit *>(QStringLiteral("mFileNameText"))
            ->setText(QStringLiteral("bench"));
        for (auto _ : state) {
            logic.onRecord();
            if (!logic.recordingState()) {
                state.SkipWithError("the recording did not start");
                break;
            }
            RKVideoView *view = page.previewView();
            const uint64_t drawnBefore = view->framesDrawn();
            before = threadTimes();
            const double cpuBefore = processCpuSeconds();
            const auto started = std::chrono::steady_clock::now();
            runUntil([] { return false; }, kSeconds);
            wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            cpu = processCpuSeconds() - cpuBefore;
            after = threadTimes();
            drawn = view->framesDrawn() - drawnBefore;
            simulator = simulatorSeconds(after) - simulatorSeconds(before);
            logic.stopRecordingWithMessage(tavrel::kStopTimeLimit);
        }
        logic.onKillActive();
    }
    const PictureCounts pictures = pictureCounts(folder / "Library" / "Logs" / "ZAVRIK_KTW.log");
    std::filesystem::remove_all(folder);
    if (home)
        setenv("HOME", home->c_str(), 1);
    alog_reset();

    std::printf("CPU seconds in %.1f s, by thread:\n", wall);
    for (const auto &[tid, time] : after) {
        const auto was = before.find(tid);
        const double spent = time.seconds - (was == before.end() ? 0.0 : was->second.seconds);
        if (spent >= 0.05)
            std::printf("  %-20s %6.2f\n", time.name.c_str(), spent);
    }
    if (wall <= 0)
        return;
    const double pageCores = (cpu - simulator) / wall;
    state.counters["process_cores"] = cpu / wall;
    state.counters["simulator_cores"] = simulator / wall;
    state.counters["page_cores"] = pageCores;
    state.counters["page_cores_vs_goal"] = pageCores / kGoalCores;
    state.counters["frames_drawn_per_s"] = double(drawn) / wall;
    state.counters["pictures_recorded"] = double(pictures.recorded);
    state.counters["pictures_repeated"] = double(pictures.repeated);
    state.counters["pictures_lost"] = double(pictures.lost);
}
BENCHMARK(BM_Step5PageRecording30s)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
