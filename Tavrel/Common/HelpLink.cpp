/*
 * Joins localised texts and a product code into the help address, and opens it only if it passes
 * the address check.
 */
#include "Tavrel/Common/HelpLink.h"

#include "Platform/app/localization.h"

namespace ui {

// The product code goes in unescaped, so it must already be fit for a query.
std::string helpLink(const std::string &productCode) {
    return platform::localizedString("PRODUCT_HELP") + "ug.php?pd=" + productCode +
           "&lang=" + platform::localizedString("LANG_CODE") + "&os=Mac";
}

bool openHelpLink(platform::Workspace &workspace, const std::string &productCode) {
    const std::string link = helpLink(productCode);
    if (!platform::isOpenableAddress(link))
        return false;
    return workspace.openURL(link);
}

} // namespace ui
