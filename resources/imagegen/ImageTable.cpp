/*
 * Builds the one list that ties each program's image names to a size, a description and a painting
 * function. Small factory functions wrap the painters of the art namespaces in a common callable
 * type, and `build` sets them beside lambdas and plain functions in rows of `ImageSpec`. Nothing
 * is painted here: a row only stores what to call, and the painting happens when a holder of the
 * table calls `draw` with a painter and a size. `imageTable` is the way in; it builds the list on
 * its first call and hands out the same constant vector from then on.
 */
#include "ImageTable.h"

#include "Art.h"
#include "Theme.h"

namespace imagegen {
namespace {

using Draw = std::function<void(QPainter &, const QSizeF &)>;

// Binds a source and a cable to the connection painter, so that twelve rows can share one
// function. The lambda captures by copy because it is called long after this function has
// returned; a capture by reference would leave it reading dead parameters.
Draw connectionPicture(tavrel::Source source, tavrel::Cable cable) {
    return [=](QPainter &p, const QSizeF &s) { tavrel::connection(p, s, source, cable); };
}

// Turns a step number and its state into a painter for one marker. The on and off rows of a step
// differ only in `on`, so both pictures come from the same code and can replace each other in the
// same 32 x 32 spot. Numbers run from 1 here, while the marker positions in the frame's
// description count i from 0: marker 1 sits at x 24 + 44 x 0 = 24 and marker 6 at 24 + 44 x 5 =
// 244.
Draw marker(int number, bool on) {
    return [=](QPainter &p, const QSizeF &s) { tavrel::stepMarker(p, s, number, on); };
}

// Wraps a glyph function as a 24 x 24 control symbol. A row that names no ink gets the dark
// accent; the record button passes its own red. The ink is copied into the lambda while the table
// is being built, so a later change to the colour passed in would not reach the stored painter.
// `Glyph` is a plain function pointer, so copying it costs nothing and it stays valid for the
// whole run.
Draw control(glyph::Glyph glyph, QColor ink = colour::accentDark) {
    return [=](QPainter &p, const QSizeF &s) { tavrel::controlIcon(p, s, glyph, ink); };
}

// Same pattern for the hand-off tiles: only the glyph varies, so a new tile needs one more row and
// no new painter. The glyph must have the `Glyph` signature, with painter, box and ink in that
// order.
Draw tile(glyph::Glyph glyph) {
    return [=](QPainter &p, const QSizeF &s) { common::applicationTile(p, s, glyph); };
}

// Assembles the rows in the order program by program. A name is unique only together with its
// program: all three have an `AppIcon`, and Tavrel has `logo` and `base` where Sondel has `Logo`
// and `base`. Names also differ by case alone, as `base` and `Base` do, so a lookup has to compare
// the program too and must respect case.
std::vector<ImageSpec> build() {
    using tavrel::Cable;
    using tavrel::Source;
    // Fields are filled by position: program, name, width, height, description, painter. Swapped
    // width and height would still compile, so check them against the painter. Several painters
    // split their picture by size: a strip row is five frames wide (5 x 36 = 180, 5 x 96 = 480),
    // `LevelBar` is two 30-wide halves and `Progress` two 20-high halves. A painter that already
    // takes a painter and a size, such as `sondel::windowBase`, is stored directly; one needing
    // more arguments goes through a lambda or a factory. The digit in a `SubStep` name equals the
    // number given to `pageBackground`, and 2 is not used.
    std::vector<ImageSpec> table = {
        // ---- Tavrel -------------------------------------------------------
        // Window: the title bar (27 high, "logo") over the frame "base".
        {"tavrel", "logo", 200, 27,
         "Title-bar logo, bar height 27: film glyph, \"Tavrel\", \"video capture\"; every "
         "column of the background alike, so the bar stretched from its left edge is seamless",
         [](QPainter &p, const QSizeF &s) {
             // The glyph and both texts are fixed in the row, while the bar height of 27 reaches
             // the painter only through the size. The three programs share this painter with
             // different heights, 27, 42 and 45, so a change to it shows in all three title bars.
             common::titleLogo(p, s, glyph::filmFrame, QStringLiteral("Tavrel"),
                               QStringLiteral("video capture"));
         }},
        {"tavrel", "base", 600, 520,
         "Wizard frame, drawn scaled to the frame (top-left coordinates): header card "
         "(16, 12, 568, 44) for the step title (black 15 pt text from x 32); page container "
         "(10, 66, 580, 380); divider at y 456; marker track under six 32 x 32 markers at "
         "(24 + 44 i, 467); Back (364, 466, 104, 34) and Next (480, 466, 104, 34) buttons",
         tavrel::frameBase},
        {"tavrel", "BT_Next", 104, 34, "Next button: accent, \"Next\" and an arrow",
         [](QPainter &p, const QSizeF &s) {
             // All three wizard buttons are 104 x 34, the size of the boxes quoted for the frame
             // `base`. Changing the size here means changing that frame and its description as
             // well.
             tavrel::wizardButton(p, s, tavrel::WizardButton::Next);
         }},
        {"tavrel", "BT_Finish", 104, 34,
         "Next button on the last pages: accent, \"Finish\" and a tick",
         [](QPainter &p, const QSizeF &s) {
             // Takes the place of the Next picture on the last pages, so it has to keep exactly
             // the same size; otherwise the button would be scaled or would jump when the picture
             // changes.
             tavrel::wizardButton(p, s, tavrel::WizardButton::Finish);
         }},
        {"tavrel", "BT_Back", 104, 34, "Back button: grey, an arrow and \"Back\"",
         [](QPainter &p, const QSizeF &s) {
             // By the frame's coordinates Back ends at x 364 + 104 = 468 and Next begins at 480,
             // which leaves 12 pixels between them. A wider button picture would eat into that
             // gap.
             tavrel::wizardButton(p, s, tavrel::WizardButton::Back);
         }},
        {"tavrel", "Marker1_On", 32, 32, "Step marker 1, on: accent disc, white 1",
         marker(1, true)},
        {"tavrel", "Marker2_On", 32, 32, "Step marker 2, on", marker(2, true)},
        {"tavrel", "Marker3_On", 32, 32, "Step marker 3, on", marker(3, true)},
        {"tavrel", "Marker4_On", 32, 32, "Step marker 4, on", marker(4, true)},
        {"tavrel", "Marker5_On", 32, 32, "Step marker 5, on", marker(5, true)},
        {"tavrel", "Marker6_On", 32, 32, "Step marker 6, on", marker(6, true)},
        {"tavrel", "Marker1_Off", 32, 32, "Step marker 1, off: dark disc, grey 1",
         marker(1, false)},
        {"tavrel", "Marker2_Off", 32, 32, "Step marker 2, off", marker(2, false)},
        {"tavrel", "Marker3_Off", 32, 32, "Step marker 3, off", marker(3, false)},
        {"tavrel", "Marker4_Off", 32, 32, "Step marker 4, off", marker(4, false)},
        {"tavrel", "Marker5_Off", 32, 32, "Step marker 5, off", marker(5, false)},
        {"tavrel", "Marker6_Off", 32, 32, "Step marker 6, off", marker(6, false)},

        // Page backgrounds, 580 x 380 (page coordinates, top-left origin;
        // the fixed frames of the pages convert with y' = 380 - y - h).
        {"tavrel", "SubStep1", 580, 380,
         "Pages 0, 1 and 5: light paper; description band (20, 14, 540, 44) above a hairline "
         "at y 64; choices below (six source buttons 160 x 110 at x 30, 210, 390 and y 90, "
         "220; two cable buttons 200 x 140 at (70, 120) and (310, 120); the install button "
         "(190, 150, 200, 110))",
         [](QPainter &p, const QSizeF &s) { tavrel::pageBackground(p, s, 1); }},
        {"tavrel", "SubStep3", 580, 380,
         "Pages 2 and 3: description (20, 10, 540, 40) over a hairline at y 54; the "
         "connection or device picture (20, 60, 540, 250); hairline at y 318; the note "
         "(20, 324, 540, 48)",
         [](QPainter &p, const QSizeF &s) { tavrel::pageBackground(p, s, 3); }},
        {"tavrel", "SubStep4", 580, 380,
         "Page 4: description (20, 14, 540, 44); time card (20, 72, 540, 124): clock glyph at "
         "(37, 95), caption from x 88 at y 84, slider (88, 120, 340, 24), time label "
         "(440, 114, 110, 32); folder card (20, 214, 540, 124): folder glyph at (34, 234), "
         "caption from x 88 at y 226, path control (88, 262, 340, 28), folder button "
         "(440, 260, 110, 32)",
         [](QPainter &p, const QSizeF &s) { tavrel::pageBackground(p, s, 4); }},
        {"tavrel", "SubStep5", 580, 380,
         "Pages 6 and 7: black preview well (26, 24.5, 320, 240) in a frame; unlit meter "
         "segments under the meters (19.8, 305.5) and (19.8, 311.5), 100 x 5 each; progress "
         "groove (14, 354.5, 306, 10) under the progress bar (14, 349.5, 306, 20); controls "
         "card (362, 20, 198, 340) for the name field, 4:3 / 16:9, Record, Stop, full screen "
         "and the hint text",
         [](QPainter &p, const QSizeF &s) { tavrel::pageBackground(p, s, 5); }},
        {"tavrel", "SubStep6", 580, 380,
         "Page 8: black player well (22.2, 23.6, 336, 252) in a frame; card (22, 288, 336, 76) "
         "for the time labels and seek buttons; hand-off card (372, 20, 188, 344) for the "
         "four 48 x 48 hand-off buttons and their captions",
         [](QPainter &p, const QSizeF &s) { tavrel::pageBackground(p, s, 6); }},

        // Page 2's connection pictures: index source x 2 + cable.
        {"tavrel", "LM52/Camcorder-RCA", 540, 250,
         "Camcorder to capture device by composite cable, capture device to computer by USB",
         connectionPicture(Source::Camcorder, Cable::Composite)},
        {"tavrel", "LM52/Camcorder-SVideo", 540, 250, "Camcorder by S-Video and audio cable",
         connectionPicture(Source::Camcorder, Cable::SVideo)},
        {"tavrel", "LM52/VTR-RCA", 540, 250, "VCR by composite cable",
         connectionPicture(Source::Vcr, Cable::Composite)},
        {"tavrel", "LM52/VTR-SVideo", 540, 250, "VCR by S-Video and audio cable",
         connectionPicture(Source::Vcr, Cable::SVideo)},
        {"tavrel", "LM52/TV-RCA", 540, 250, "TV by composite cable",
         connectionPicture(Source::Television, Cable::Composite)},
        {"tavrel", "LM52/TV-SVideo", 540, 250, "TV by S-Video and audio cable",
         connectionPicture(Source::Television, Cable::SVideo)},
        {"tavrel", "LM52/DVD-RCA", 540, 250, "DVD player by composite cable",
         connectionPicture(Source::DvdPlayer, Cable::Composite)},
        {"tavrel", "LM52/DVD-SVideo", 540, 250, "DVD player by S-Video and audio cable",
         connectionPicture(Source::DvdPlayer, Cable::SVideo)},
        {"tavrel", "LM52/Gameconsole-RCA", 540, 250, "Game console by composite cable",
         connectionPicture(Source::GameConsole, Cable::Composite)},
        {"tavrel", "LM52/Gameconsole-SVideo", 540, 250, "Game console by S-Video and audio cable",
         connectionPicture(Source::GameConsole, Cable::SVideo)},
        {"tavrel", "LM52/Settopbox-RCA", 540, 250, "Set-top box by composite cable",
         connectionPicture(Source::SetTopBox, Cable::Composite)},
        {"tavrel", "LM52/Settopbox-SVideo", 540, 250, "Set-top box by S-Video and audio cable",
         connectionPicture(Source::SetTopBox, Cable::SVideo)},
        {"tavrel", "LM52/Device", 540, 250,
         "Page 3: the capture device with its USB lead short of the computer, \"No capture "
         "device found\"",
         tavrel::deviceMissing},

        // Recording pages: the lit share of the meters and of the progress bar.
        {"tavrel", "level", 100, 5,
         "Level meter, lit: 20 segments of 5 (green, amber from 14, red from 17), drawn from "
         "the left over the unlit segments of SubStep5; meter range 0 to 10",
         tavrel::levelMeter},
        {"tavrel", "progressbar", 306, 20,
         "Recording progress, filled: a 10-high accent bar in rows 5 to 14, over SubStep5's "
         "groove; range 0 to 50",
         tavrel::progressFill},

        // Choice buttons (white glyphs on the gradient bezel) and control symbols.
        {"tavrel", "Source_Camcorder", 56, 56, "Source button glyph: camcorder",
         [](QPainter &p, const QSizeF &s) { tavrel::sourceIcon(p, s, Source::Camcorder); }},
        {"tavrel", "Source_VCR", 56, 56, "Source button glyph: VCR",
         [](QPainter &p, const QSizeF &s) { tavrel::sourceIcon(p, s, Source::Vcr); }},
        {"tavrel", "Source_TV", 56, 56, "Source button glyph: TV",
         [](QPainter &p, const QSizeF &s) { tavrel::sourceIcon(p, s, Source::Television); }},
        {"tavrel", "Source_DVD", 56, 56, "Source button glyph: DVD player",
         [](QPainter &p, const QSizeF &s) { tavrel::sourceIcon(p, s, Source::DvdPlayer); }},
        {"tavrel", "Source_Gameconsole", 56, 56, "Source button glyph: game console",
         [](QPainter &p, const QSizeF &s) { tavrel::sourceIcon(p, s, Source::GameConsole); }},
        {"tavrel", "Source_Settopbox", 56, 56, "Source button glyph: set-top box",
         [](QPainter &p, const QSizeF &s) { tavrel::sourceIcon(p, s, Source::SetTopBox); }},
        {"tavrel", "Cable_Composite", 56, 56, "Cable button glyph: yellow, white and red plugs",
         [](QPainter &p, const QSizeF &s) { tavrel::cableIcon(p, s, Cable::Composite); }},
        {"tavrel", "Cable_SVideo", 56, 56, "Cable button glyph: S-Video plug",
         [](QPainter &p, const QSizeF &s) { tavrel::cableIcon(p, s, Cable::SVideo); }},
        {"tavrel", "BT_Folder", 24, 24, "Folder button symbol (page 4)", control(glyph::folder)},
        {"tavrel", "BT_Install", 24, 24, "Install button symbol (page 5)", control(glyph::install)},
        {"tavrel", "BT_Record", 24, 24, "Record button symbol: red dot",
         control(glyph::recordDot, colour::record)},
        {"tavrel", "BT_Stop", 24, 24, "Stop button symbol (recording pages)", control(glyph::stop)},
        {"tavrel", "BT_FullScreen", 24, 24, "Full-screen button symbol",
         control(glyph::fullScreen)},
        {"tavrel", "PB_Play", 24, 24, "Playback: play", control(glyph::play)},
        {"tavrel", "PB_Stop", 24, 24, "Playback: stop", control(glyph::stop)},
        {"tavrel", "PB_Forward", 24, 24, "Playback: 5 s forward", control(glyph::forward)},
        {"tavrel", "PB_Backward", 24, 24, "Playback: 5 s back", control(glyph::backward)},
        {"tavrel", "PB_First", 24, 24, "Playback: to the start", control(glyph::toStart)},
        {"tavrel", "PB_End", 24, 24, "Playback: to the end", control(glyph::toEnd)},

        // Hand-off: fallback icons of the outside applications, and the folder.
        {"tavrel", "iMovie", 48, 48, "Video editor stand-in: clapper on an accent tile",
         tile(glyph::clapper)},
        {"tavrel", "iTunes", 48, 48, "Media library stand-in: notes on an accent tile",
         tile(glyph::musicLibrary)},
        {"tavrel", "idvd", 48, 48, "Disc authoring stand-in: disc on an accent tile",
         tile(glyph::disc)},
        {"tavrel", "HandoffFolder", 48, 48, "Show the recording in its folder: folder tile",
         tile(glyph::folder)},
        {"tavrel", "AppIcon", 256, 256, "Program icon: camcorder on an accent disc",
         [](QPainter &p, const QSizeF &s) { common::appIcon(p, s, glyph::camcorder, nullptr); }},

        // ---- Sondel -------------------------------------------------------
        {"sondel", "Logo", 250, 42,
         "Title-bar logo, bar height 42: waveform glyph, \"Sondel\", \"audio recorder\"",
         [](QPainter &p, const QSizeF &s) {
             // Uses the waveform glyph, the same one as Sondel's program icon further down, so the
             // title bar and the icon show one symbol. Change both rows together.
             common::titleLogo(p, s, glyph::waveform, QStringLiteral("Sondel"),
                               QStringLiteral("audio recorder"));
         }},
        {"sondel", "base", 680, 520,
         "Main window skin, at its own size (top-left coordinates). Display panel "
         "(12, 12, 656, 232): meters (24, 26) and (58, 26), 30 x 200, dB scale +20 to -80 "
         "beside them, L / R below; spectra (128, 22) and (128, 132), 216 x 104; record / "
         "stop button (360, 28), 88 x 88; time status (460, 44, 196, 30) under \"ELAPSED\"; "
         "percent (460, 98, 80, 22) under \"DONE\" and KB (540, 98, 116, 22) under \"SIZE\"; "
         "progress (356, 196), 300 x 20, under \"TIME LIMIT\". Controls panel "
         "(12, 256, 656, 112): input combo (28, 282, 280, 26), volume slider "
         "(328, 282, 260, 26), settings button (616, 278), folder text (28, 334, 372, 26), "
         "folder button (408, 329), time fields (468 / 518 / 568, 334, 40, 26) with the "
         "colons between them, stepper (614, 332, 22, 30). Table panel (12, 380, 656, 128): "
         "table (28, 406, 572, 92), play button (616, 408), delete button (616, 456); the "
         "small buttons are 36 x 36",
         sondel::windowBase},
        {"sondel", "REC", 440, 88,
         "Record button strip, five 88 x 88 frames: red dot in a round bezel (normal, "
         "hover with accent ring, pressed, grey disabled), then the round hit mask",
         [](QPainter &p, const QSizeF &s) {
             // `bigButtonStrip` takes the side of a frame from the height alone and never reads
             // the width. The width here must therefore stay five times the height, 5 x 88 = 440,
             // or the strip would end inside a frame or leave an empty tail.
             sondel::bigButtonStrip(p, s, sondel::BigButton::Record);
         }},
        {"sondel", "RecStop", 440, 88,
         "Stop button strip, same frame as REC: red square in the round bezel",
         [](QPainter &p, const QSizeF &s) {
             // Goes through the same function as the record strip and gets the same round shape,
             // because that shape is built without looking at the button kind. The two strips can
             // be exchanged on one button without its outline or its hit area moving.
             sondel::bigButtonStrip(p, s, sondel::BigButton::Stop);
         }},
        {"sondel", "folder", 180, 36, "Folder button strip, 36 x 36 frames",
         [](QPainter &p, const QSizeF &s) { sondel::smallButtonStrip(p, s, glyph::folder); }},
        {"sondel", "option", 180, 36, "Settings button strip: gear",
         [](QPainter &p, const QSizeF &s) { sondel::smallButtonStrip(p, s, glyph::gear); }},
        {"sondel", "Play", 180, 36, "Play button strip: triangle",
         [](QPainter &p, const QSizeF &s) { sondel::smallButtonStrip(p, s, glyph::play); }},
        {"sondel", "Delete", 180, 36, "Delete button strip: bin",
         [](QPainter &p, const QSizeF &s) { sondel::smallButtonStrip(p, s, glyph::trash); }},
        {"sondel", "LevelBar", 60, 200,
         "Level meter: left half unlit, right half lit (view 30 x 200, -80 to +20 dB, "
         "2 pixels a dB; green to -12 dB, amber to 0 dB, red above)",
         sondel::levelBar},
        {"sondel", "Progress", 300, 40,
         "Recording progress: upper half the empty bar, lower half the filled bar "
         "(view 300 x 20)",
         sondel::progressBar},
        {"sondel", "SpectrumL", 216, 104,
         "Left spectrum background: slots of the 30 bands at x 2 + 7 i, a line every 10 %, "
         "\"L\"",
         [](QPainter &p, const QSizeF &s) {
             // The channel letter is the only thing that varies between the two spectrum
             // backgrounds. The slots are laid out from x 2 in steps of 7, so the last of the 30
             // starts at 2 + 7 x 29 = 205 and ends at 211, inside the width of 216.
             sondel::spectrumBackground(p, s, QStringLiteral("L"));
         }},
        {"sondel", "SpectrumR", 216, 104, "Right spectrum background, \"R\"",
         [](QPainter &p, const QSizeF &s) {
             // Must keep the size of the left background, since the window skin draws two equal
             // rims of 216 x 104 for the pair.
             sondel::spectrumBackground(p, s, QStringLiteral("R"));
         }},
        {"sondel", "PeakBody", 6, 100,
         "One full spectrum bar: green at the bottom through amber to red at the top",
         sondel::peakBody},
        {"sondel", "AppIcon", 256, 256, "Program icon: waveform on an accent disc",
         [](QPainter &p, const QSizeF &s) { common::appIcon(p, s, glyph::waveform, nullptr); }},

        // ---- Portiq -------------------------------------------------------
        {"portiq", "logo", 270, 45,
         "Title-bar logo, bar height 45: film and sound glyph, \"Portiq\", \"capture suite\"",
         [](QPainter &p, const QSizeF &s) {
             // Shares the film glyph with Tavrel's title bar; the two logos are told apart by
             // their texts and their size. A change to `filmFrame` therefore alters both.
             common::titleLogo(p, s, glyph::filmFrame, QStringLiteral("Portiq"),
                               QStringLiteral("capture suite"));
         }},
        {"portiq", "Base", 520, 310,
         "Launcher skin (top-left coordinates): the question at (40, 20); Tavrel button "
         "(40, 64) and Sondel button (280, 64), 200 x 180; quit button (384, 262), 96 x 34; "
         "\"ZAVRIK Palindor\" at the lower left",
         portiq::launcherBase},
        {"portiq", "Tavrel", 1000, 180,
         "Tavrel button strip, 200 x 180 frames: camcorder disc, \"Tavrel\", \"Record video\"",
         [](QPainter &p, const QSizeF &s) {
             // The painter divides the width by five, so 1000 gives frames of 200 x 180, the size
             // of the button places in the launcher skin. The name and the line below it are drawn
             // with `drawText` into boxes 180 wide: longer wording is first shrunk to as little as
             // 60 % and then ends the generator with an error.
             portiq::programButtonStrip(p, s, glyph::camcorder, QStringLiteral("Tavrel"),
                                        QStringLiteral("Record video"));
         }},
        {"portiq", "Sondel", 1000, 180,
         "Sondel button strip: microphone disc, \"Sondel\", \"Record audio\"",
         [](QPainter &p, const QSizeF &s) {
             // The launcher shows a microphone for Sondel, although Sondel's own logo and icon
             // carry the waveform. The strip must have the same size as Tavrel's, because the skin
             // paints two equal plates under the pair.
             portiq::programButtonStrip(p, s, glyph::microphone, QStringLiteral("Sondel"),
                                        QStringLiteral("Record audio"));
         }},
        {"portiq", "Exit", 480, 34, "Quit button strip, 96 x 34 frames: power glyph and \"Quit\"",
         [](QPainter &p, const QSizeF &s) { portiq::exitButtonStrip(p, s); }},
        {"portiq", "AppIcon", 256, 256,
         "Program icon (also the desktop icon): camcorder and waveform on an accent disc",
         [](QPainter &p, const QSizeF &s) {
             // The one icon with two glyphs. The icon rows of the other programs pass a null
             // pointer as the last argument, so `appIcon` has to accept null there and treat that
             // glyph as optional.
             common::appIcon(p, s, glyph::camcorder, glyph::waveform);
         }},
    };
    // Handed back by move or without any copy at all, so the strings and stored callables are not
    // duplicated on the way out.
    return table;
}

} // namespace

// Gives every caller the same read-only list. The reference stays good until the program's static
// objects are destroyed, so callers may keep it, or pointers to single rows, without copying.
const std::vector<ImageSpec> &imageTable() {
    // A function-local static is built once, on the first call, and the language makes that safe
    // even when several threads call together. It also delays reading the colour constants that
    // `control` copies: when the first call comes from `main` or later, they have been
    // initialized. A global table would not have that guarantee.
    static const std::vector<ImageSpec> table = build();
    // Later calls come straight here and cost no more than a check that the table exists. The
    // vector is constant, so its rows never move.
    return table;
}

} // namespace imagegen
