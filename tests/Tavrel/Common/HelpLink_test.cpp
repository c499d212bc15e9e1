/*
 * Checks that the help address is put together from the text table's base address and language and
 * a product code, PLD by default, and that opening it sends one OpenURL request to a workspace
 * that records it.
 */
#include "Tavrel/Common/HelpLink.h"

#include "tests/support/recording_workspace.h"

#include <gtest/gtest.h>

namespace {

using testing_support::RecordingWorkspace;

// This test program's text table: "PRODUCT_HELP" https://help.example.com/,
// "LANG_CODE" fr.
TEST(HelpLink, IsBuiltFromTheTableAndTheProductCode) {
    EXPECT_EQ(ui::helpLink(), "https://help.example.com/ug.php?pd=PLD&lang=fr&os=Mac");
    EXPECT_EQ(ui::helpLink("PQ1"), "https://help.example.com/ug.php?pd=PQ1&lang=fr&os=Mac");

    RecordingWorkspace workspace;
    EXPECT_TRUE(ui::openHelpLink(workspace));
    ASSERT_EQ(workspace.requests.size(), 1u);
    EXPECT_EQ(workspace.requests[0].kind, RecordingWorkspace::Kind::OpenURL);
    EXPECT_EQ(workspace.requests[0].target,
              "https://help.example.com/ug.php?pd=PLD&lang=fr&os=Mac");
}

TEST(HelpLink, ALinkThatIsNoAddressOpensNothing) {
    RecordingWorkspace workspace;
    // The space in the code spoils the address, so the call returns false before any request.
    EXPECT_FALSE(ui::openHelpLink(workspace, "P Q"));
    EXPECT_TRUE(workspace.requests.empty());
}

} // namespace
