/*
 * Drives Portiq, Tavrel and Sondel through their hooks as a user would and checks what they show,
 * how they end and what they recorded. SetUp brings up the sound server with its test devices, and
 * options() gives each program that server, a common home and one error log. The page and
 * recording steps return an AssertionResult carrying the first failed wait, and a caller has to
 * stop there, since each step starts from the state the one before it left. TearDown reads the
 * shared log for sanitizer reports.
 */
#include "tests/suite/suite_walk.h"

#include "tests/support/programs/sanitizer_reports.h"
#include "tests/support/recording_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

namespace suite_walk {

namespace fs = std::filesystem;
using testing::AssertionFailure;
using testing::AssertionResult;
using testing::AssertionSuccess;
using testing_support::WidgetState;

// Keeps only the keys of the [General] group. A key met twice keeps its last value, and a file
// that cannot be opened gives an empty map.
std::map<std::string, std::string> settingsIn(const fs::path &file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line, group;
    while (std::getline(in, line)) {
        // The size test comes first because front() and back() need a non-empty line. The group is
        // stored with its brackets, as the comparison below expects.
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            group = line;
            continue;
        }
        // Splits at the first equals sign: "a=b=c" gives the key a with the value b=c.
        const size_t equals = line.find('=');
        if (group == "[General]" && equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// Looks in the folder itself, not below it; the extension includes its dot. A folder that cannot
// be opened counts as empty.
std::vector<fs::path> filesIn(const fs::path &folder, const std::string &extension) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == extension)
            found.push_back(entry.path());
    // Directory order is unspecified, so sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// None or several files record a non-fatal failure and give an empty path, so the test goes on and
// the caller has to expect that path.
fs::path onlyFileIn(const fs::path &folder, const std::string &extension) {
    const std::vector<fs::path> found = filesIn(folder, extension);
    if (found.size() == 1)
        return found[0];
    ADD_FAILURE() << found.size() << " files " << extension << " in " << folder << ", not one";
    return {};
}

namespace {

bool shown(const WidgetState &widget) {
    return widget.visible;
}

bool enabled(const WidgetState &widget) {
    return widget.visible && widget.enabled;
}

// A failed wait: what was waited for, and what the hook saw last.
AssertionResult waitFailed(const testing_support::HookClient &program, const std::string &what) {
    return AssertionFailure() << "waited for " << what << ": " << program.lastError();
}

// The alert of that key shown (within 10 s) and answered OK.
AssertionResult answerOK(ProgramDriver &program, const char *table, const char *key) {
    const std::optional<testing_support::AlertState> question = program.waitForAlert(10s);
    if (!question)
        return waitFailed(program, std::string("the alert ") + key);
    // The wording is checked before answering, so an unexpected question is reported and left open
    // rather than confirmed.
    if (question->text != text(table, key))
        return AssertionFailure() << "the alert " << key << " reads \"" << question->text << "\"";
    if (!program.answerAlert(true))
        return waitFailed(program, std::string("OK pressed on ") + key);
    return AssertionSuccess();
}

// The start of each run of white pictures (flashes) in the recording.
std::vector<double> flashTimes(const testing_support::ProbedStream &video) {
    // Only the change from dark to white is kept: means of 16, 235, 235, 16 at 0.00, 0.04, 0.08
    // and 0.12 s give the single time 0.04. A recording that opens in white counts its first
    // picture as a start.
    std::vector<double> flashes;
    bool white = false;
    for (const testing_support::ProbedPicture &picture : video.pictures) {
        const bool now = picture.meanLuma > 200.0;
        if (now && !white)
            flashes.push_back(picture.seconds);
        white = now;
    }
    return flashes;
}

// The start of each click in the sound: a burst well over the tone (half
// way from the tone's peak to the loudest sample), at least half a second
// after the one before.
std::vector<double> clickTimes(const testing_support::ProbedStream &audio) {
    std::vector<float> magnitudes(audio.channel0.size());
    std::transform(audio.channel0.begin(), audio.channel0.end(), magnitudes.begin(),
                   [](float s) { return std::fabs(s); });
    if (magnitudes.empty())
        return {};
    // nth_element reorders what it works on, so it gets a copy; magnitudes has to stay in time
    // order for the index to give the time later.
    std::vector<float> sorted = magnitudes;
    // The value 99 percent of the way up stands for the tone's peak, which holds while the clicks
    // fill less than one percent of the samples. Of 48000 samples it is the one at index 47520,
    // with 479 after it.
    const auto tone = sorted.begin() + std::ptrdiff_t(sorted.size() * 99 / 100);
    std::nth_element(sorted.begin(), tone, sorted.end());
    const float loudest = *std::max_element(magnitudes.begin(), magnitudes.end());
    // With a tone of 0.2 and a loudest sample of 0.8 the threshold is 0.5.
    const float threshold = (*tone + loudest) / 2.0f;
    // A tone without clicks would pass its own threshold with its crests, so the loudest sample
    // has to reach 1.3 times the tone: 0.25 over 0.2 gives no clicks. Silence gets past this test,
    // as 0 < 0 is false, but then no sample exceeds the threshold of 0.
    if (loudest < *tone * 1.3f)
        return {};
    std::vector<double> clicks;
    for (size_t i = 0; i < magnitudes.size(); ++i) {
        if (magnitudes[i] <= threshold)
            continue;
        // Sample 24000 at 48000 Hz in a stream starting at 0.02 s lies at 0.52 s, on the same time
        // line as the pictures.
        const double at = audio.startSeconds + double(i) / audio.sampleRate;
        if (clicks.empty() || at - clicks.back() > 0.5)
            clicks.push_back(at);
    }
    return clicks;
}

} // namespace

SuiteWalk::SuiteWalk() {
    // The folder becomes XDG_RUNTIME_DIR, which has to be open to its owner alone; replace drops
    // the group and other bits.
    fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
}

SuiteWalk::~SuiteWalk() = default;

void SuiteWalk::SetUp() {
    // A fatal failure here skips the test's body, while TearDown still runs.
    ASSERT_TRUE(sound.running()) << "the walk's pulseaudio did not start";
    ASSERT_TRUE(sound.loadNullSink("walk_out", "Walk Out"));
    ASSERT_TRUE(sound.loadSineSource("walk_sine", "Sine 997 Hz", 997));
}

// Sorts the reports in the shared log: a ThreadSanitizer report that names no code of ours is
// printed in short and kept in a file, and any other one fails the test, even a leak with only
// library frames.
void SuiteWalk::TearDown() {
    const std::string output = errorOutput();
    int libraryReports = 0;
    // The libraries' reports in full, for a reader: one file per test.
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path kept = fs::path(SUITE_REPORTS_DIR) / (std::string(test->name()) + ".txt");
    std::error_code ignored;
    // Reports are appended below, so an earlier run's file has to go first; a test without library
    // reports then leaves no file.
    fs::remove(kept, ignored);
    for (const testing_support::SanitizerReport &report :
         testing_support::sanitizerReports(output)) {
        if (report.kind != "ThreadSanitizer" || report.namesOurCode) {
            ADD_FAILURE() << report.kind << " report"
                          << (report.namesOurCode ? " naming our code" : "") << ":\n"
                          << report.text;
            continue;
        }
        ++libraryReports;
        std::cout << "ThreadSanitizer report naming only libraries: " << report.summary << "\n";
        fs::create_directories(kept.parent_path(), ignored);
        std::ofstream(kept, std::ios::app) << report.text << "\n";
    }
    if (libraryReports > 0)
        std::cout << libraryReports << " ThreadSanitizer reports naming only libraries, kept in "
                  << kept << "\n";
    // Comes after the loop so that failures added by the reports count as well as the test's own.
    if (HasFailure() && !output.empty()) {
        // The programs' last words, for the failure's reader.
        const size_t tail = output.size() > 6000 ? output.size() - 6000 : 0;
        std::cout << "--- the programs' standard error (last part) ---\n"
                  << output.substr(tail) << "--- end ---\n";
    }
}

// Each call hands out the same home, runtime folder and log file, so the programs of one test work
// in one place and TearDown has one file to read.
ProgramOptions SuiteWalk::options(const std::string &captureBackend) const {
    ProgramOptions options;
    options.home = home;
    options.tq500Simulator = true;
    options.captureBackend = captureBackend;
    options.errorOutput = errors.path() / "programs.log";
    options.environment = {sound.environment(), "XDG_RUNTIME_DIR=" + runtime.path().string()};
#ifdef __SANITIZE_THREAD__
    // The reports are read from the error file, naming ours apart from the
    // libraries': a report alone does not change the exit status.
    const char *tsan = std::getenv("TSAN_OPTIONS");
    // Later options win in the sanitizer's list, so exitcode=0 goes last: history_size=7 from
    // outside becomes history_size=7:exitcode=0. An unset variable is replaced by an empty string,
    // as a std::string cannot be built from null.
    options.environment.push_back("TSAN_OPTIONS=" + std::string(tsan ? tsan : "") + ":exitcode=0");
#endif
    return options;
}

AssertionResult SuiteWalk::addLm52Source() {
    if (!sound.loadNullSource("walk_lm52", "ZAVRIK LM52"))
        return AssertionFailure() << "the LM52's null source did not load";
    return AssertionSuccess();
}

std::unique_ptr<ProgramDriver> SuiteWalk::openFromPortiq(const std::string &program,
                                                         const ProgramOptions &programOptions) {
    // This driver lives only as long as the call. A null result always comes with a recorded
    // failure, so the caller just has to stop.
    ProgramDriver portiq(SUITE_PORTIQ_PROGRAM, programOptions);
    if (AssertionResult hooked = portiq.waitForHook(); !hooked) {
        ADD_FAILURE() << "Portiq: " << hooked.message();
        return nullptr;
    }
    for (const char *button : {"btnTavrel", "btnSondel", "btnExit"})
        if (!portiq.waitFor(button, enabled, 30s, kWindow)) {
            ADD_FAILURE() << "Portiq: "
                          << waitFailed(portiq, std::string(button) + " shown").message();
            return nullptr;
        }
    if (!mPortiqShot) {
        EXPECT_TRUE(portiq.saveScreenshot("walk_portiq", {}, kWindow));
        mPortiqShot = true;
    }
    // "Tavrel" gives btnTavrel, so program has to be spelled as in the button's name.
    const std::string button = "btn" + program;
    if (AssertionResult clicked = portiq.click(button, kWindow); !clicked) {
        ADD_FAILURE() << "Portiq: " << clicked.message();
        return nullptr;
    }
    // Portiq is expected to end by itself after the click. No status within 10 s compares unequal
    // to 0 and fails the test, but the search for the opened program goes on.
    const std::optional<int> status = portiq.waitForExit(10s);
    EXPECT_EQ(status, 0) << "Portiq after " << button;
    std::unique_ptr<ProgramDriver> opened = ProgramDriver::startedBy(portiq, program, 60s);
    if (!opened)
        ADD_FAILURE() << "no " << program << " hook in " << portiq.hookFolder() << " after "
                      << button;
    return opened;
}

// --- Tavrel ---

AssertionResult SuiteWalk::onPage(ProgramDriver &tavrel, const std::string &page, const char *title,
                                  Limit limit) {
    // The page state is awaited before the header, so a wrong page is reported with the page
    // Tavrel really shows. A null title skips the header.
    if (!tavrel.waitForState("page", page, limit))
        return AssertionFailure() << "waited for Tavrel's page " << page << ", it shows page "
                                  << tavrel.state("page").value_or("(none: " + tavrel.lastError() +
                                                                   ")");
    if (!title)
        return AssertionSuccess();
    const std::string wanted = text("tavrel", title);
    if (!tavrel.waitFor(
            "mTitle",
            [&](const WidgetState &header) {
                return header.visible && header.text.find(wanted) != std::string::npos;
            },
            5s, kWindow))
        return waitFailed(tavrel, "the header mTitle holding \"" + wanted + "\" on page " + page);
    return AssertionSuccess();
}

AssertionResult SuiteWalk::choose(ProgramDriver &tavrel, const char *choice) {
    // The chosen button is disabled (drawn blue): one already chosen stays.
    const auto button = tavrel.waitFor(choice, shown, 10s, kWindow);
    if (!button)
        return waitFailed(tavrel, std::string("the choice ") + choice + " shown");
    if (button->enabled)
        if (AssertionResult clicked = tavrel.click(choice, kWindow); !clicked)
            return clicked;
    // Runs after a click and for a button left alone alike, so success means the choice is marked
    // either way.
    if (!tavrel.waitFor(
            choice, [](const WidgetState &b) { return b.visible && !b.enabled; }, 5s, kWindow))
        return waitFailed(tavrel, std::string("the choice ") + choice + " marked as chosen");
    return AssertionSuccess();
}

AssertionResult SuiteWalk::next(ProgramDriver &tavrel, const std::string &page, Limit limit) {
    if (!tavrel.waitFor("mNextBtn", enabled, 10s, kWindow))
        return waitFailed(tavrel, "mNextBtn enabled on page " + tavrel.state("page").value_or("?"));
    if (AssertionResult clicked = tavrel.click("mNextBtn", kWindow); !clicked)
        return clicked;
    return onPage(tavrel, page, nullptr, limit);
}

// Expects Tavrel on page 0 and goes forward with Next. For page 4 it returns on arriving there,
// before Next; for 3 it takes all four steps and expects 3 after the last; for 5 it leaves the
// table at page 2.
AssertionResult SuiteWalk::walkTo(ProgramDriver &tavrel, const std::string &page, bool screens) {
    struct Step {
        const char *page;
        const char *title;
        const char *choice; // chosen before Next
        const char *screenshot;
    };
    const Step steps[] = {
        {"0", "Title_1", "mVCR", "walk_tavrel_page0_source"},
        {"1", "Title_2", "mComposite", "walk_tavrel_page1_cable"},
        {"2", "Title_3", nullptr, "walk_tavrel_page2_connection"},
        {"4", "Title_4", nullptr, "walk_tavrel_page4_time_and_folder"},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step &step = steps[i];
        if (AssertionResult shownPage = onPage(tavrel, step.page, step.title, 30s); !shownPage)
            return shownPage;
        if (step.choice)
            if (AssertionResult chosen = choose(tavrel, step.choice); !chosen)
                return chosen;
        if (screens)
            if (AssertionResult saved = tavrel.saveScreenshot(step.screenshot, {}, kWindow); !saved)
                return saved;
        if (page == step.page)
            return AssertionSuccess();
        // Next on the connection page looks for the device: without its
        // video driver the LM52 leads to page 5; on page 4 Next opens the
        // recording page (which leads to page 3 when the device is busy).
        const bool driverMissing = page == "5" && step.page == std::string("2");
        // The next row's page, or the target after the last row: from page 2 this is 4, or 5 when
        // the driver is missing. The order of the rows is therefore the order of the pages.
        const std::string following =
            i + 1 < std::size(steps) && !driverMissing ? steps[i + 1].page : page;
        if (AssertionResult moved = next(tavrel, following, 30s); !moved)
            return moved;
        if (driverMissing)
            break;
    }
    const bool information = page == "3" || page == "5";
    // Reached only after the last Next, whose own check left out the title. Any target but 3 and 5
    // is taken for the recording page here.
    return onPage(tavrel, page, information ? "Information" : "Title_5");
}

AssertionResult SuiteWalk::readyToRecord(ProgramDriver &tavrel, Limit limit) {
    // Call this before startRecording, which clicks mRec without waiting for it to be enabled.
    if (!tavrel.waitFor("mRec", enabled, limit, kWindow))
        return waitFailed(tavrel, "mRec enabled (the recording page ready) on page " +
                                      tavrel.state("page").value_or("?"));
    return AssertionSuccess();
}

AssertionResult SuiteWalk::startRecording(ProgramDriver &tavrel) {
    if (AssertionResult clicked = tavrel.click("mRec", kWindow); !clicked)
        return clicked;
    if (!tavrel.waitFor("mStop", enabled, 10s, kWindow))
        return waitFailed(tavrel, "mStop enabled after Record");
    const std::string recordingText = text("tavrel", "STEP5_TEXT_REC2");
    if (!tavrel.waitFor(
            "mRecText", [&](const WidgetState &hint) { return hint.text == recordingText; }, 5s,
            kWindow))
        return waitFailed(tavrel, "mRecText \"" + recordingText + "\"");
    return AssertionSuccess();
}

AssertionResult SuiteWalk::stopRecording(ProgramDriver &tavrel) {
    if (AssertionResult clicked = tavrel.click("mStop", kWindow); !clicked)
        return clicked;
    // The click raises a question, and page 8 is awaited only once that has been answered.
    if (AssertionResult answered = answerOK(tavrel, "tavrel", "MSG_StopRecord"); !answered)
        return answered;
    return onPage(tavrel, "8", "Title_6", 30s);
}

AssertionResult SuiteWalk::playsBack(ProgramDriver &tavrel, const std::string &screenshot) {
    // The length is known once the player has read the file.
    const auto length = tavrel.waitFor(
        "mDurationText", [](const WidgetState &t) { return t.visible && t.text != "0:00:00"; }, 15s,
        kWindow);
    if (!length)
        return waitFailed(tavrel, "mDurationText showing the recording's length");
    // These lengths fit a recording of about five seconds, so the caller has to record that long.
    // The check is dropped where programs cannot keep up with real time.
    if (kKeepsUpWithRealTime && length->text != "0:00:04" && length->text != "0:00:05" &&
        length->text != "0:00:06")
        return AssertionFailure() << "page 8 shows a length of " << length->text;
    if (!tavrel.waitFor("playButton", enabled, 10s, kWindow))
        return waitFailed(tavrel, "playButton enabled");
    if (AssertionResult clicked = tavrel.click("playButton", kWindow); !clicked)
        return clicked;
    // Leaving 0:00:00 shows that playback moves; the screenshot comes after that, and an empty
    // name takes none.
    if (!tavrel.waitFor(
            "mTimeText", [](const WidgetState &t) { return t.visible && t.text != "0:00:00"; }, 15s,
            kWindow))
        return waitFailed(tavrel, "mTimeText running after playButton");
    if (!screenshot.empty())
        if (AssertionResult saved = tavrel.saveScreenshot(screenshot, {}, kWindow); !saved)
            return saved;
    return AssertionSuccess();
}

AssertionResult SuiteWalk::finish(ProgramDriver &tavrel, End end) {
    // CloseWindow shuts the window and any other end presses Finish; the MSG_EXIT question has to
    // be answered unless end is FinishAtOnce.
    if (end == End::CloseWindow) {
        if (AssertionResult closed = tavrel.close(kWindow); !closed)
            return closed;
    } else {
        if (!tavrel.waitFor("mNextBtn", enabled, 10s, kWindow))
            return waitFailed(tavrel, "mNextBtn (Finish) enabled");
        if (AssertionResult clicked = tavrel.click("mNextBtn", kWindow); !clicked)
            return clicked;
    }
    if (end != End::FinishAtOnce)
        if (AssertionResult answered = answerOK(tavrel, "tavrel", "MSG_EXIT"); !answered)
            return answered;
    const std::optional<int> status = tavrel.waitForExit(30s);
    // An empty status means the program still ran after 30 s; it is unequal to 0 as well, so one
    // test covers both.
    if (status != 0)
        return AssertionFailure() << "Tavrel ended with status "
                                  << (status ? std::to_string(*status) : "(still running)");
    return AssertionSuccess();
}

// --- Sondel ---

AssertionResult SuiteWalk::listensTo(ProgramDriver &sondel, const std::string &input, Limit limit) {
    if (!sondel.waitFor(
            "audioCombo",
            [&](const WidgetState &combo) { return combo.visible && combo.text == input; }, limit,
            kWindow))
        return waitFailed(sondel, "audioCombo showing \"" + input + "\"");
    return AssertionSuccess();
}

AssertionResult SuiteWalk::metersMove(ProgramDriver &sondel, Limit limit) {
    // This picture is the reference for the whole wait, and failing to get it is reported at once.
    const std::optional<std::string> first = sondel.png("levL", kWindow);
    if (!first)
        return waitFailed(sondel, "the meter levL's picture");
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        if (sondel.png("levL", kWindow) != first)
            return AssertionSuccess();
    }
    return AssertionFailure() << "waited for the meter levL to move: it stands still";
}

AssertionResult SuiteWalk::startSondelRecording(ProgramDriver &sondel) {
    if (AssertionResult clicked = sondel.click("btnRecord", kWindow); !clicked)
        return clicked;
    if (!sondel.waitFor("btnStop", enabled, 10s, kWindow))
        return waitFailed(sondel, "btnStop after btnRecord");
    // The button shows what the window offers, the state what the program reports; both have to
    // agree.
    if (!sondel.waitForState("recording", "1"))
        return waitFailed(sondel, "Sondel's state recording 1");
    return AssertionSuccess();
}

AssertionResult SuiteWalk::stopSondelRecording(ProgramDriver &sondel) {
    if (AssertionResult clicked = sondel.click("btnStop", kWindow); !clicked)
        return clicked;
    if (AssertionResult answered = answerOK(sondel, "sondel", "MSG_StopRecord"); !answered)
        return answered;
    if (!sondel.waitForState("recording", "0"))
        return waitFailed(sondel, "Sondel's state recording 0");
    return AssertionSuccess();
}

AssertionResult SuiteWalk::quitSondel(ProgramDriver &sondel) {
    // No alert is answered here: if Sondel asks something on closing, the wait for its exit runs
    // out and the result says it is still running.
    if (AssertionResult closed = sondel.close(kWindow); !closed)
        return closed;
    const std::optional<int> status = sondel.waitForExit(30s);
    if (status != 0)
        return AssertionFailure() << "Sondel ended with status "
                                  << (status ? std::to_string(*status) : "(still running)");
    return AssertionSuccess();
}

// --- Recordings ---

testing_support::ProbedFile SuiteWalk::expectVideoRecording(const fs::path &file, double lowest,
                                                            double highest) {
    // The checks go on after a failure, and the probed file is returned even without picture or
    // sound, so callers have to look at the streams before using them.
    SCOPED_TRACE(file.string());
    testing_support::ProbedFile probed = testing_support::probeMediaFile(file, true);
    testing_support::expectRecordingFormats(probed);
    if (!probed.video || !probed.audio)
        return probed;
    const testing_support::ProbedStream &video = *probed.video, &audio = *probed.audio;
    EXPECT_EQ(video.decodeErrors, 0);
    EXPECT_EQ(audio.decodeErrors, 0);
    EXPECT_GT(video.decodedFrames, 0);
    EXPECT_EQ(testing_support::ffprobeErrors(file), "");
    // Picture and sound start together and end within a frame of each
    // other (the sound's last AAC block may overhang by its 1024 frames).
    // A program that cannot keep up with real time (under the thread
    // checker) may lose its first pictures: a few frames are allowed there.
    const double slack = kKeepsUpWithRealTime ? kFrameSeconds : 5 * kFrameSeconds;
    // Ends are compared as well as starts, since equal lengths prove little: a picture from 0.00
    // to 5.00 s and a sound from 0.02 to 5.02 s are equally long but 0.02 s apart.
    const double videoEnd = video.startSeconds + video.durationSeconds;
    const double audioEnd = audio.startSeconds + audio.durationSeconds;
    EXPECT_NEAR(video.startSeconds, audio.startSeconds, slack);
    EXPECT_NEAR(videoEnd, audioEnd, slack + 1024.0 / 48000.0);
    // A program that falls behind can record less than the time it ran, so the limits hold only at
    // full speed.
    if (kKeepsUpWithRealTime) {
        EXPECT_GE(video.durationSeconds, lowest);
        EXPECT_LE(video.durationSeconds, highest);
        EXPECT_GE(audio.durationSeconds, lowest);
        EXPECT_LE(audio.durationSeconds, highest);
    }
    std::cout << file.filename().string() << ": picture " << video.startSeconds << " + "
              << video.durationSeconds << " s, sound " << audio.startSeconds << " + "
              << audio.durationSeconds << " s\n";
    return probed;
}

testing_support::ProbedStream SuiteWalk::expectMp3Recording(const fs::path &file) {
    SCOPED_TRACE(file.string());
    const testing_support::ProbedFile probed = testing_support::probeMediaFile(file, true);
    EXPECT_TRUE(probed.opened) << probed.error;
    EXPECT_TRUE(probed.audio.has_value()) << "a sound stream";
    // The failure is already recorded, so an empty stream goes back instead of reading a missing
    // one.
    if (!probed.audio)
        return {};
    EXPECT_EQ(probed.audio->codec, "mp3");
    EXPECT_EQ(probed.audio->decodeErrors, 0);
    EXPECT_EQ(testing_support::ffprobeErrors(file), "");
    return *probed.audio;
}

void SuiteWalk::expectFlashesWithTheirClicks(const testing_support::ProbedFile &probed,
                                             double latestClick) {
    if (!probed.video || !probed.audio)
        return;
    const std::vector<double> flashes = flashTimes(*probed.video);
    const std::vector<double> clicks = clickTimes(*probed.audio);
    int pairs = 0;
    for (const double click : clicks) {
        const auto nearest =
            std::min_element(flashes.begin(), flashes.end(), [&](double a, double b) {
                return std::fabs(a - click) < std::fabs(b - click);
            });
        // min_element gives end() for an empty list, so that is tested before the dereference. A
        // click more than half a second from its nearest flash has no partner, as when the flash
        // lies outside the recording, and is passed over.
        if (nearest == flashes.end() || std::fabs(*nearest - click) > 0.5)
            continue;
        ++pairs;
        // Positive when the click follows the start of the flash: a flash at 2.00 s and a click at
        // 2.03 s give 0.03. One frame is allowed on both sides, as a flash's start is only known
        // to a picture.
        const double intoPicture = click - *nearest;
        std::cout << "click " << intoPicture << " s into its flash, at " << click << " s\n";
        EXPECT_GE(intoPicture, -kFrameSeconds) << "the click at " << click << " s";
        EXPECT_LE(intoPicture, latestClick + kFrameSeconds) << "the click at " << click << " s";
    }
    // Unpaired clicks are skipped above, so this count keeps a recording without flashes or clicks
    // from passing.
    EXPECT_GE(pairs, kKeepsUpWithRealTime ? 3 : 1)
        << flashes.size() << " flashes, " << clicks.size() << " clicks";
}

std::string SuiteWalk::errorOutput() const {
    // The file name has to match the one in options().
    return testing_support::readFile(errors.path() / "programs.log");
}

} // namespace suite_walk
