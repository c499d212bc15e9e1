#pragma once

// The suite's help link, the same in the three programs:
// "<PRODUCT_HELP>ug.php?pd=<product code>&lang=<LANG_CODE>&os=Mac", with the
// localised "PRODUCT_HELP" (the help pages' base address) and "LANG_CODE".
// Main thread (the workspace's).

#include "Platform/app/workspace.h"

#include <string>

namespace ui {

// The suite's product code, sent as pd=.
inline constexpr const char *HelpProductCode = "PLD";

std::string helpLink(const std::string &productCode = HelpProductCode);

// Opens the link with the workspace. A link that is no address (a table
// without "PRODUCT_HELP", say) opens nothing and answers false.
bool openHelpLink(platform::Workspace &workspace, const std::string &productCode = HelpProductCode);

} // namespace ui
