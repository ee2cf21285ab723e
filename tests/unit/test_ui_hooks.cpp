// The UI hook table: the headless defaults of empty entries, the wrappers'
// bounded formatting and the answer's way back, and start-up filling every
// entry with the real dialogs, whose texts are shown as formatted once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/base/screen_state.h"
#include "client/base/ui_hooks.h"
#include "client/fileops/transfer_stats.h"
#include "client/screens/client_hooks.h"
#include "client/ui/dialogs.h"
#include "settings/keys.h"
#include "tests/unit/support/headless.h"

namespace {

// Empties the table for one test and puts it back afterwards.
class EmptyHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless_setup();
        saved = ui_hooks;
        ui_hooks = {};
    }
    void TearDown() override { ui_hooks = saved; }
    UiHooks saved;
};

std::string seen_prompt;
int seen_options;

int answer_long(const char* prompt, char* buffer, int options)
{
    seen_prompt = prompt;
    seen_options = options;
    // The field may fill its whole width, whatever the caller's buffer holds.
    std::memset(buffer, 'x', FIELD_WIDTH_MAX);
    buffer[FIELD_WIDTH_MAX] = 0;
    return FIELD_ENTER;
}

} // namespace

TEST_F(EmptyHooks, EachEntryHasItsHeadlessDefault)
{
    char buffer[16] = "kept";
    EXPECT_EQ(ui_ask(buffer, sizeof buffer, FIELD_SECRET, " Ange %s : ", "lösenord"), FIELD_ESC);
    EXPECT_STREQ(buffer, "kept");
    EXPECT_EQ(ui_choose(MB_WARN, " Ja \n Nej ", "Fråga %d", 1), 0);
    EXPECT_EQ(ui_message(MB_YESNO, "Spara %s?", "x"), 0);
    ui_status("   Hämtar %s   ", "fillista");
    ScreenMode = SCREEN_REMOTE;
    ui_show_screen(SCREEN_TRANSFER);
    EXPECT_EQ(ScreenMode, SCREEN_TRANSFER);
    ui_transfer_resumed(10);
    ui_transfer_screen();
    ui_sort_remote();
    ui_offer_bookmark();
    ui_browse_text(nullptr, 0, "");
    EXPECT_EXIT(ui_fatal(" Fatal error : %s ", "x"), testing::ExitedWithCode(1), "");
}

TEST_F(EmptyHooks, TheAnswerComesBackCutToTheCallersBuffer)
{
    ui_hooks.ask = answer_long;
    char small[8] = "abc";
    EXPECT_EQ(ui_ask(small, sizeof small, FIELD_SECRET, " Ange %s (%d%%) : ", "namn", 50), FIELD_ENTER);
    EXPECT_STREQ(small, "xxxxxxx");
    EXPECT_EQ(seen_prompt, " Ange namn (50%) : ");
    EXPECT_EQ(seen_options, FIELD_SECRET);
}

TEST(UiHooks, StartUpFillsEveryEntryWithTheRealDialogs)
{
    // A new entry in the table must be checked below too.
    static_assert(sizeof(UiHooks) == 11 * sizeof(void (*)()), "a hook entry is not checked here");
    headless_setup();
    UiHooks saved = ui_hooks;
    ui_hooks = {};
    // As start-up fills them: the back ends' entry, then the screens'.
    install_panel_backends();
    install_client_hooks();
    EXPECT_EQ(ui_hooks.ask, &AskString);
    EXPECT_NE(ui_hooks.choose, nullptr);
    EXPECT_NE(ui_hooks.message, nullptr);
    EXPECT_NE(ui_hooks.status, nullptr);
    EXPECT_NE(ui_hooks.show_screen, nullptr);
    EXPECT_NE(ui_hooks.fatal, nullptr);
    EXPECT_NE(ui_hooks.transfer_resumed, nullptr);
    EXPECT_NE(ui_hooks.screens.transfer_screen, nullptr);
    EXPECT_NE(ui_hooks.screens.sort_remote, nullptr);
    EXPECT_NE(ui_hooks.screens.offer_bookmark, nullptr);
    EXPECT_NE(ui_hooks.screens.browse_text, nullptr);

    // A "%" in the formatted text is shown as it is, not read as a format
    // a second time by the dialog.
    ui_status("   %s   ", "100% klart");
    EXPECT_NE(screen_text().find("100% klart"), std::string::npos) << screen_text();
    kbd_script_key('y');
    EXPECT_EQ(ui_message(MB_YESNO, "  Spara %s?  ", "50%d"), 1);
    kbd_script_key(KEY_RIGHT);
    kbd_script_key(13);
    EXPECT_EQ(ui_choose(MB_WARN, " Ett \n Två ", "  %s  ", "%s"), 2);
    ui_show_screen(SCREEN_LOCAL);
    EXPECT_EQ(ScreenMode, SCREEN_LOCAL);
    transfer_stats().ResumedBytes = 4;
    ui_transfer_resumed(6);
    EXPECT_EQ(transfer_stats().ResumedBytes.load(), 10u);
    transfer_stats().ResumedBytes = 0;
    ui_hooks = saved;
}
