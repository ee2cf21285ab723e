// Keyboard reading: the test key script, and real bytes through a pipe on
// standard input (Esc timing, sequences split across reads, sequences longer
// than the input buffer, PeekKey never waiting, the end of input).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/keydecode.h"

namespace {

// Standard input replaced by a pipe for the life of the fixture.
class PipeInput : public ::testing::Test {
protected:
    int saved = -1, wr = -1;
    void SetUp() override
    {
        kbd_script_mode(false);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        saved = dup(0);
        dup2(p[0], 0);
        close(p[0]);
        wr = p[1];
    }
    void TearDown() override
    {
        if (wr >= 0)
            close(wr);
        dup2(saved, 0);
        close(saved);
    }
    void put(const char* bytes) { ASSERT_EQ(write(wr, bytes, strlen(bytes)), (ssize_t)strlen(bytes)); }
    void put(const std::string& bytes) { ASSERT_EQ(write(wr, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
};

} // namespace

TEST(KeyScript, QueuedKeysComeFirstAndAnEmptyScriptEndsTheProcess)
{
    kbd_script_mode(true);
    kbd_script_keys({315, 13});
    kbd_script_text("aå"_cp);
    EXPECT_EQ(kbd_script_pending(), 4);
    EXPECT_EQ(GetKey(), 315);
    EXPECT_EQ(PeekKey(), 13);
    EXPECT_EQ(GetKey(), 'a');
    EXPECT_EQ(GetKey(), 134);
    EXPECT_EQ(kbd_script_pending(), 0);
    EXPECT_EQ(PeekKey(), 0);
    EXPECT_EXIT(GetKey(), ::testing::ExitedWithCode(99), "key script exhausted");
    kbd_script_mode(false);
}

TEST_F(PipeInput, SequencesAndTheEscWait)
{
    put("\x1bOPq\x1b[6;5~");
    EXPECT_EQ(GetKey(), 315);
    EXPECT_EQ(GetKey(), 'q');
    EXPECT_EQ(GetKey(), 374);

    put("\x1b");
    uint32_t t0 = ms_count();
    EXPECT_EQ(GetKey(), 27);
    uint32_t waited = ms_count() - t0;
    EXPECT_GE(waited, 20u);
    EXPECT_LT(waited, 1000u);

    // A sequence whose rest comes later than the Esc wait is still one key.
    put("\x1b[1;");
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        put("5A");
    });
    EXPECT_EQ(GetKey(), 397);
    late.join();
}

TEST_F(PipeInput, SequencesLongerThanTheBufferGiveNoKeys)
{
    std::string csi = "\x1b[";
    for (int i = 0; i < 300; i++)
        csi += "1;";
    put(csi + "mq");
    EXPECT_EQ(GetKey(), 'q');

    put("\x1bP" + std::string(5000, 'x') + "\x1b\\w");
    EXPECT_EQ(GetKey(), 'w');

    put(std::string(500, '\x1b'));
    EXPECT_EQ(GetKey(), 27);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(PeekKey(), 0) << "one Esc for the whole run";

    // A string that never ends is given up once the input has been seen
    // quiet, by GetKey's wait or by PeekKey's looks; the next key is read
    // as a key.  Should it be swallowed, the helper ends the string after
    // two seconds and sends a key that fails the test instead of hanging it.
    put("\x1b]" + std::string(300, 'y'));
    std::atomic<bool> got{false};
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(KEY_SEQ_WAIT_MS + 400));
        put("k");
        for (int i = 0; i < 200 && !got; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!got)
            put("\x07Z");
    });
    EXPECT_EQ(GetKey(), 'k');
    got = true;
    late.join();

    put("\x1bP" + std::string(300, 'y'));
    for (int i = 0; i < (KEY_SEQ_WAIT_MS + 100) / 10; i++) {
        EXPECT_EQ(PeekKey(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    put("k");
    EXPECT_EQ(PeekKey(), 'k');
}

TEST_F(PipeInput, PeekKeyNeverWaits)
{
    // With nothing to read PeekKey answers at once; a bound far above the
    // Esc wait only tells "returned" from "waited for input".
    uint32_t t0 = ms_count();
    EXPECT_EQ(PeekKey(), 0);
    EXPECT_LT(ms_count() - t0, 1000u);

    put("x");
    EXPECT_EQ(PeekKey(), 'x');
    EXPECT_EQ(PeekKey(), 0);

    // A lone Esc is not known to be Esc until the wait has passed.
    put("\x1b");
    EXPECT_EQ(PeekKey(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(PeekKey(), 27);
}

// The main loop's wait with a time limit: nothing typed gives 0 once the
// time is up, a key typed meanwhile ends the wait at once, and a sequence
// under way at the limit still comes whole.
TEST_F(PipeInput, AWaitWithATimeLimit)
{
    uint32_t t0 = ms_count();
    EXPECT_EQ(GetKeyWithin(150), 0);
    uint32_t waited = ms_count() - t0;
    EXPECT_GE(waited, 140u);
    EXPECT_LT(waited, 2000u);

    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        put("q");
    });
    t0 = ms_count();
    EXPECT_EQ(GetKeyWithin(5000), 'q');
    EXPECT_LT(ms_count() - t0, 2500u);
    late.join();

    put("\x1b[1;");
    std::thread rest([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        put("5A");
    });
    EXPECT_EQ(GetKeyWithin(20), 397);
    rest.join();

    // A key script that runs dry waits out the time; a key another thread
    // queues meanwhile is taken.
    kbd_script_mode(true);
    EXPECT_EQ(GetKeyWithin(30), 0);
    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kbd_script_key('z');
    });
    EXPECT_EQ(GetKeyWithin(5000), 'z');
    typist.join();
    kbd_script_mode(false);
}

// A network wait takes its one key out of what was typed; everything else,
// a sequence not yet complete included, comes afterwards in order.
TEST_F(PipeInput, TakingOneKeyLeavesTheOthersQueued)
{
    EXPECT_FALSE(kbd_take_key(3));
    put("a\x1b[15~\x03" "b\x03\x1b[");
    EXPECT_TRUE(kbd_take_key(3));
    put("A");
    EXPECT_EQ(GetKey(), 'a');
    EXPECT_EQ(GetKey(), 319); // F5
    EXPECT_TRUE(kbd_take_key(3)); // the second one, already decoded
    EXPECT_FALSE(kbd_take_key(3));
    EXPECT_EQ(GetKey(), 'b');
    EXPECT_EQ(GetKey(), 328); // the Up arrow, completed after the look
    EXPECT_EQ(PeekKey(), 0);

    kbd_script_mode(true);
    kbd_script_keys({'x', 3, 'y', 3});
    EXPECT_TRUE(kbd_take_key(3));
    EXPECT_FALSE(kbd_take_key(27));
    EXPECT_EQ(kbd_script_pending(), 3);
    EXPECT_EQ(GetKey(), 'x');
    EXPECT_EQ(GetKey(), 'y');
    EXPECT_EQ(GetKey(), 3);
    kbd_script_mode(false);
}

TEST_F(PipeInput, EndOfInputIsEscOnceThenEndsTheProcess)
{
    put("z");
    close(wr);
    wr = -1;
    EXPECT_EQ(GetKey(), 'z');
    EXPECT_EQ(GetKey(), 27);
    EXPECT_EXIT(GetKey(), ::testing::ExitedWithCode(1), "Slut p");
}
