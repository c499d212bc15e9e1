// The walk's reading of the programs' standard error: which sanitizer
// reports it finds, and which of them name our code.

#include "tests/support/programs/sanitizer_reports.h"

#include <gtest/gtest.h>

namespace {

using testing_support::sanitizerReports;

// A ThreadSanitizer race with the given frames in its first access stack
// and, after it, the stacks of where the block and the thread were made.
std::string race(const std::string &accessFrames, const std::string &madeFrames = {}) {
    // Each frame list must end with its own line break, so that the "\n" after it makes the blank
    // line closing the stack. The fixed stacks name the Tavrel program and a Platform source file,
    // so a reader that searched the whole report for our code would claim every race made here.
    return "==================\n"
           "WARNING: ThreadSanitizer: data race (pid=4242)\n"
           "  Write of size 8 at 0x7b0400001234 by thread T3:\n" +
           accessFrames +
           "\n"
           "  Previous read of size 8 at 0x7b0400001234 by main thread:\n"
           "    #0 QObject::thread() const <null> (libQt6Core.so.6+0x1e2a3f)\n"
           "\n"
           "  Location is heap block of size 64 at 0x7b0400001200 allocated by main thread:\n"
           "    #0 operator new(unsigned long) <null> (Tavrel+0x11c3f1)\n" +
           madeFrames +
           "\n"
           "  Thread T3 (tid=4250, running) created by main thread at:\n"
           "    #0 pthread_create <null> (Tavrel+0x5e2b6)\n"
           "    #1 platform::startDetachedThread ../../Platform/app/threads.cpp:60 (Tavrel+0x9)\n"
           "\n"
           "SUMMARY: ThreadSanitizer: data race in QObject::thread() const\n"
           "==================\n";
}

// The cases differ only in the frames handed to race(). A frame of ours counts at the top or
// behind a library header's code built into our program. Once a frame from a library's own binary
// lies above it, as libQt6Gui does over BButton::paintEvent, the race counts as the library's.
TEST(SanitizerReports, ARaceNamesOurCodeOnlyWhereItHappens) {
    struct Case {
        const char *what;
        std::string output;
        bool namesOurCode;
    };
    // The third case has <null> for its source, so the program's name in the brackets must be
    // enough. The fifth puts a line that is no frame inside the allocation stack, and the Tavrel
    // frame after it must still not count as part of the access.
    const Case cases[] = {
        {"our function at the top",
         race("    #0 tavrel::Step5ViewLogic::tick() ../../Tavrel/Pages/Step5ViewLogic.cpp:88 "
              "(Tavrel+0x1)\n"
              "    #1 QTimer::timeout() <null> (libQt6Core.so.6+0x2)\n"),
         true},
        {"a library header's inline code in our function",
         race("    #0 std::vector<float>::operator[](unsigned long) "
              "/usr/include/c++/12/bits/stl_vector.h:1123 (Sondel+0x1)\n"
              "    #1 sondel::AudioAnalyzer::Analyse() /work/wt/x/Sondel/AudioAnalyzer.cpp:40 "
              "(Sondel+0x2)\n"),
         true},
        {"our function without its source, by the program it lies in",
         race("    #0 ui::TestHook::Server::handle(QJsonObject const&) <null> (Tavrel+0x39e00)\n"),
         true},
        {"Qt's drawing pool: Qt's allocation under our paint event, freed by Qt",
         race("    #0 operator delete(void*, unsigned long) "
              "../../../../src/libsanitizer/tsan/tsan_new_delete.cpp:150 (libtsan.so.2+0x86c3d)\n"
              "    #1 <null> <null> (libQt6Gui.so.6+0x5341cd)\n"
              "    #2 sondel::BButton::paintEvent(QPaintEvent*) ../../Sondel/Skin/BButton.cpp:154 "
              "(portiq+0x2566e)\n"),
         false},
        {"another program's line amid the made-here stacks",
         race("    #0 memmove ../../../../src/libsanitizer/sanitizer_common/"
              "sanitizer_common_interceptors.inc:810 (libtsan.so.2+0x5dc76)\n"
              "    #1 <null> <null> (libQt6Core.so.6+0x1edc4c)\n"
              "    #2 RKVideoView::queueRepaint() ../../Tavrel/AV/RKVideoView.cpp:296 "
              "(Tavrel+0x1)\n",
              "ThreadSanitizer: reported 6 warnings\n"
              "    #1 tavrel::TamrinoMain::awakeFromNib() ../../Tavrel/Wizard/TamrinoMain.cpp:77 "
              "(Tavrel+0x48432)\n"),
         false},
        {"deep in Qt, below our paint event",
         race("    #0 QRasterPaintEngine::drawImage <null> (libQt6Gui.so.6+0x1)\n"
              "    #1 QPainter::drawImage <null> (libQt6Gui.so.6+0x2)\n"
              "    #2 QImage::copy <null> (libQt6Gui.so.6+0x3)\n"
              "    #3 QThreadPool::start <null> (libQt6Core.so.6+0x4)\n"
              "    #4 sondel::BLevelView::paintEvent ../../Sondel/Skin/BLevelView.cpp:51 "
              "(Sondel+0x5)\n"),
         false},
        {"our code only where the block and the thread were made",
         race("    #0 g_main_context_iteration <null> (libglib-2.0.so.0+0x1)\n",
              "    #1 ui::TestHook::enable ../../Tavrel/Common/TestHook.cpp:300 (Tavrel+0x2)\n"),
         false},
        {"only the program's main",
         race("    #0 pa_mainloop_iterate <null> (libpulse.so.0+0x1)\n"
              "    #1 main ../../Tavrel/main.cpp:20 (Tavrel+0x2)\n"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The lines around the report share the words "a line", which the last check looks for:
        // finding them in the text would mean the report was cut too wide.
        const auto reports = sanitizerReports("Qt: a line before\n" + c.output + "a line after\n");
        // Fatal, since reports[0] below would not exist in an empty list. It ends the whole test,
        // so the cases after a failing one do not run.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].kind, "ThreadSanitizer");
        EXPECT_EQ(reports[0].summary,
                  "SUMMARY: ThreadSanitizer: data race in QObject::thread() const");
        EXPECT_EQ(reports[0].namesOurCode, c.namesOurCode);
        EXPECT_EQ(reports[0].text.find("a line"), std::string::npos);
    }
}

// The reports have to come back in the order of the output, each with its own kind, summary and
// verdict, though they start in different ways: with a WARNING under a banner, with an ERROR line,
// or with a bare source position and "runtime error".
TEST(SanitizerReports, FindsEachKindOfReportInTheMixedOutputOfSeveralPrograms) {
    const std::string output =
        race("    #0 g_main_context_iteration <null> (libglib-2.0.so.0+0x1)\n") +
        "Sleep not prevented: display sleep (no session bus)\n"
        "=================================================================\n"
        "==4300==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n"
        "READ of size 4 at 0x602000000010 thread T0\n"
        "    #0 0x55d1 in sondel::CEncoder::Write ../../Sondel/CEncoder.cpp:210\n"
        "SUMMARY: AddressSanitizer: heap-use-after-free ../../Sondel/CEncoder.cpp:210 in Write\n"
        "../../Platform/app/clock.cpp:12:9: runtime error: signed integer overflow\n"
        "    #0 0x55d2 in platform::Clock::now ../../Platform/app/clock.cpp:12\n"
        "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior ../../Platform/app/clock.cpp:12\n"
        "==4301==ERROR: LeakSanitizer: detected memory leaks\n"
        "Direct leak of 24 byte(s) in 1 object(s) allocated from:\n"
        "    #0 0x55d3 in operator new(unsigned long) "
        "../../../../src/libsanitizer/asan/asan_new_delete.cpp:95\n"
        "    #1 0x55d4 in portiq::copyApplication ../../Launcher/BundleCopies.cpp:30\n"
        "SUMMARY: AddressSanitizer: 24 byte(s) leaked in 1 allocation(s).\n";
    const auto reports = sanitizerReports(output);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].kind, "ThreadSanitizer");
    // The access stack holds only a glib frame; the Platform frame where the thread was created
    // does not count.
    EXPECT_FALSE(reports[0].namesOurCode);
    EXPECT_EQ(reports[1].kind, "AddressSanitizer");
    EXPECT_TRUE(reports[1].namesOurCode);
    EXPECT_EQ(
        reports[1].summary,
        "SUMMARY: AddressSanitizer: heap-use-after-free ../../Sondel/CEncoder.cpp:210 in Write");
    // This kind comes from the message line, as its summary speaks of UndefinedBehaviorSanitizer.
    EXPECT_EQ(reports[2].kind, "runtime error");
    EXPECT_TRUE(reports[2].namesOurCode);
    // The leak's header says LeakSanitizer while its SUMMARY line says AddressSanitizer, so the
    // kind has to come from the header.
    EXPECT_EQ(reports[3].kind, "LeakSanitizer");
    // Our frame counts here although operator new, from the sanitizer's own sources, stands above
    // it: copyApplication asked for the block that leaked.
    EXPECT_TRUE(reports[3].namesOurCode);

    // Output without a report gives an empty list, not a blank entry.
    EXPECT_TRUE(sanitizerReports("Sleep not prevented\nfinished writing\n").empty());
}

} // namespace
