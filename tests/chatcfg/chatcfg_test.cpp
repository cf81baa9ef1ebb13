/*
 * Runs the chatcfg tool against a CONFIG.RA in the working directory and checks the exit code, the
 * file and the screen afterwards. writeConfig lays down a known record with the chatter field set,
 * type queues keystrokes that are fed in while the tool waits, runChatcfg runs it, and readConfig
 * with field compares the result against the bytes written before.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include "chatcfg/chatcfg.h"
#include "support/harness.h"

namespace {

class Chatcfg : public SessionHarness {
 protected:
  // A CONFIG.RA with a recognisable byte everywhere, the chatter field set to `command`.
  std::string writeConfig(const std::string& command, size_t extra = 0) {
    ConfigRecord record;
    // Byte i holds i*7 mod 256, so neighbouring bytes always differ and a stray write outside the
    // field shows up in the comparisons.
    for (size_t i = 0; i < ConfigRecord::kSize; ++i) record.raw[i] = static_cast<uint8_t>(i * 7);
    record.setMultiChatCommand(command);
    std::string bytes(reinterpret_cast<const char*>(record.raw), ConfigRecord::kSize);
    // The extra 'T' bytes after the record let a test check that a longer file keeps its tail.
    bytes += std::string(extra, 'T');
    std::ofstream("CONFIG.RA", std::ios::binary) << bytes;
    return bytes;
  }
  std::string readConfig() {
    std::ifstream in("CONFIG.RA", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Keys arrive one per idle quantum, as typed: the keyboard buffer holds only sixteen.
  void type(const std::string& keys) {
    pending = keys;
    idle.onQuantum = [this] {
      // Holding keys back while sixteen are buffered means long inputs, such as the 75 x's below,
      // are never dropped.
      if (!pending.empty() && platform::keyboardCount() < 16) {
        pressLocal(static_cast<uint8_t>(pending[0]));
        pending.erase(0, 1);
      }
    };
  }
  std::string pending;
  // The chatter field as stored: length byte and characters.
  static std::string field(const std::string& bytes) { return bytes.substr(6260, 1 + static_cast<uint8_t>(bytes[6260])); }
};

TEST_F(Chatcfg, EmptyFieldShowsTheBareBarAndEnterStoresTheCommand) {
  std::string before = writeConfig("");
  type("mchat *N\r");
  EXPECT_EQ(runChatcfg(), 0);
  std::string after = readConfig();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(field(after), std::string("\x08mchat *N"));
  EXPECT_EQ(after.substr(0, 6260), before.substr(0, 6260));
  // 6260 + 9 skips the length byte and the eight stored characters.
  EXPECT_EQ(after.substr(6260 + 9), before.substr(6260 + 9));
  EXPECT_EQ(screenText(1, 1, 54), std::string(22, ' ') + "[easy multiline chatter config!]");
  EXPECT_EQ(screenText(3, 1, 4), "    ");
  EXPECT_EQ(screenText(3, 5, 74), "mchat *N" + std::string(62, '\xB0'));
  EXPECT_EQ(screenText(5, 1, 57), std::string(20, ' ') + "Tnx for using ZYN-TOOLS you FOOLS! :)");
}

TEST_F(Chatcfg, EscKeepsTheValueFromTheFile) {
  std::string before = writeConfig("old chat");
  type("\b\b\bnew\x1b");
  EXPECT_EQ(runChatcfg(), 0);
  EXPECT_EQ(readConfig(), before);
}

TEST_F(Chatcfg, SeventyCharactersFillTheBar) {
  writeConfig("");
  type(std::string(75, 'x') + "\r");
  EXPECT_EQ(runChatcfg(), 0);
  // 75 keys are typed but only 70 are kept, and 0x46 is that length of 70.
  EXPECT_EQ(field(readConfig()), std::string(1, '\x46') + std::string(70, 'x'));
  EXPECT_EQ(screenText(3, 5, 74), std::string(70, 'x'));
}

TEST_F(Chatcfg, ALongerConfigKeepsItsTail) {
  std::string before = writeConfig("", 500);
  type("\r");
  EXPECT_EQ(runChatcfg(), 0);
  EXPECT_EQ(readConfig(), before);
}

TEST_F(Chatcfg, MissingOrShortConfigIsReportedAndNothingIsWritten) {
  // No CONFIG.RA exists yet, so the tool must fail with 1 and not create one.
  EXPECT_EQ(runChatcfg(), 1);
  EXPECT_FALSE(std::filesystem::exists("CONFIG.RA"));
  EXPECT_EQ(screenText(5, 1, 19), "CONFIG.RA cannot be");
  EXPECT_EQ(screenText(6, 1, 18), "CONFIG.RA: missing");
  std::ofstream("CONFIG.RA", std::ios::binary) << "short";
  EXPECT_EQ(runChatcfg(), 1);
  EXPECT_EQ(readConfig(), "short");
}

}  // namespace
