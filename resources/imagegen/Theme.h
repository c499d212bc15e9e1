#pragma once

// The suite's look: one dark chrome, light content cards where the programs
// write black text on them, and one accent colour (the title bar's text
// colour). Every picture takes its colours and fonts from here.

#include <QColor>
#include <QFont>

namespace imagegen {

namespace colour {
// Dark chrome.
inline const QColor window{31, 31, 34}; // also the skin views' colour without a skin
inline const QColor windowDeep{22, 23, 26};
inline const QColor screen{18, 19, 22}; // meter and spectrum wells
inline const QColor panel{39, 40, 45};
inline const QColor panelHigh{49, 51, 57};
inline const QColor line{60, 63, 70};
inline const QColor lineSoft{48, 50, 56};
inline const QColor textLight{232, 234, 237};
inline const QColor textDim{154, 160, 168};
inline const QColor textFaint{104, 109, 117};

// The accent.
inline const QColor accent{52, 171, 217};
inline const QColor accentDark{31, 127, 168};
inline const QColor accentDeep{20, 88, 120};
inline const QColor accentLight{127, 208, 238};

// Light content (pages with black text).
inline const QColor paper{245, 247, 250};
inline const QColor paperShade{228, 233, 240};
inline const QColor card{255, 255, 255};
inline const QColor cardLine{213, 219, 227};
inline const QColor ink{34, 39, 46};
inline const QColor inkDim{96, 104, 115};

// Signals (never pure red: that colour is reserved for hit masks).
inline const QColor record{224, 71, 76};
inline const QColor recordDark{168, 40, 46};
inline const QColor good{60, 203, 127};
inline const QColor caution{242, 178, 51};
inline const QColor hot{229, 72, 77};

// Cables.
inline const QColor cableVideo{242, 194, 48};
inline const QColor cableAudioLeft{244, 244, 244};
inline const QColor cableAudioRight{214, 58, 62};
inline const QColor cableSVideo{43, 43, 46};
inline const QColor cableUsb{120, 126, 136};
} // namespace colour

// The font every picture uses, at a pixel size (pictures must not depend on
// the screen's resolution).
QFont font(double pixelSize, bool bold = false);

} // namespace imagegen
