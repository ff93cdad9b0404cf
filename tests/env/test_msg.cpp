// Message channels: destinations, printing with UTF-8 repair, the screen
// destination, log files and the exported channel operations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api_impl_decls.h"
#include "env/env.h"
#include "env/msg.h"
#include "kalvo.h"
#include "support/files.h"
#include "util/chanfile.h"

namespace {

struct sink {
  std::vector<std::string> texts;
  std::string all() const {
    std::string s;
    for (auto &t : texts) s += t;
    return s;
  }
};
int sink_fn(void *h, const char *t) {
  static_cast<sink *>(h)->texts.push_back(t);
  return 0;
}

using kalvo_test::read_file;

std::string temp_path(const char *stem) {
  char tmpl[64];
  snprintf(tmpl, sizeof tmpl, "/tmp/klvmsg_%sXXXXXX", stem);
  int fd = mkstemp(tmpl);
  if (fd >= 0) close(fd);
  return tmpl;
}

class Msg : public ::testing::Test {
 protected:
  void SetUp() override {
    int st = -1;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override { env_destroy(&env); }
  klvenv *env = nullptr;
};

TEST(MsgRepair, DropsIllFormedSequences) {
  struct {
    const char *in, *out;
  } cases[] = {
      {"A\xff" "B", "AB"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xc0\xaf!", "!"},              // overlong form
      {"\xed\xa0\x80z", "z"},          // surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"x\xe2\x82", "x"},              // cut at the end
      {"\x80\xbf" "abc", "abc"},       // continuation bytes without a lead
      {"\xe2\x82\xac", "\xe2\x82\xac"},
      {"\xe0\x80\x80q", "q"},          // overlong three-byte form
      {"\xf4\x90\x80\x80q", "q"},      // above U+10FFFF
      {"\xfe\xfe", ""},
      {"\xe0\xa4\xb9", "\xe0\xa4\xb9"},  // E0 lead, well-formed
      {"\xed\x9f\xbf", "\xed\x9f\xbf"},  // ED lead below the surrogates
  };
  for (auto &c : cases) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s", c.in);
    size_t n = msg_repair_utf8(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
    EXPECT_EQ(n, std::strlen(c.out));
  }
}

TEST_F(Msg, FunctionDestinationsReceiveRepairedConvertedText) {
  sink s;
  ASSERT_EQ(channel_add_func(env, env->chan_results, &s, sink_fn), 0);
  // The function gets texts in the API encoding (ISO-8859-1 by default).
  EXPECT_EQ(msg_printf(env, env->chan_results, "%s=%d\n", "A\xff" "B\xc3\xa9", 7), 6);
  ASSERT_EQ(s.texts.size(), 1u);
  EXPECT_EQ(s.texts[0], "AB\xe9=7\n");
  EXPECT_EQ(channel_del_func(env, env->chan_results, &s, sink_fn), 0);
  EXPECT_EQ(channel_del_func(env, env->chan_results, &s, sink_fn), KLVERR_MSG_NO_FUNCTION);
  EXPECT_EQ(msg_printf(env, env->chan_results, "gone\n"), 5);
  EXPECT_EQ(s.texts.size(), 1u);
  // A null channel formats and drops.
  EXPECT_EQ(msg_printf(env, nullptr, "%s", "abc"), 3);
  EXPECT_EQ(msg_puts(env, nullptr, "\xc3\xa9"), 1);
}

TEST_F(Msg, NewestDestinationFirstAndArgumentErrors) {
  std::string order;
  auto first = [](void *h, const char *) -> int {
    *static_cast<std::string *>(h) += "1";
    return 0;
  };
  auto second = [](void *h, const char *) -> int {
    *static_cast<std::string *>(h) += "2";
    return 0;
  };
  ASSERT_EQ(channel_add_func(env, env->chan_log, &order, first), 0);
  ASSERT_EQ(channel_add_func(env, env->chan_log, &order, second), 0);
  msg_puts(env, env->chan_log, "x");
  EXPECT_EQ(order, "21");
  EXPECT_EQ(channel_add_func(env, nullptr, &order, first), KLVERR_MSG_NO_CHANNEL);
  EXPECT_EQ(channel_add_func(env, env->chan_log, &order, nullptr), KLVERR_MSG_NO_FUNCTION);
  EXPECT_EQ(channel_add_file(env, env->chan_log, nullptr), KLVERR_MSG_NO_FILEPTR);
  EXPECT_EQ(channel_add_file(env, nullptr, stdout), KLVERR_MSG_NO_CHANNEL);
  EXPECT_EQ(channel_del_file(env, env->chan_log, stderr), KLVERR_MSG_NO_FILEPTR);
  EXPECT_EQ(channel_del_file(env, nullptr, stderr), KLVERR_MSG_NO_CHANNEL);
  EXPECT_EQ(msg_channel_remove_all(env, env->chan_log), 0);
  msg_puts(env, env->chan_log, "y");
  EXPECT_EQ(order, "21");
  EXPECT_EQ(msg_channel_remove_all(env, nullptr), 0);
  EXPECT_EQ(msg_flush(nullptr), 0);
}

TEST_F(Msg, BufferLimits) {
  sink s;
  ASSERT_EQ(channel_add_func(env, env->chan_warning, &s, sink_fn), 0);
  std::string big(5000, 'w');
  EXPECT_EQ(msg_printf(env, env->chan_warning, "%s", big.c_str()), 2047);
  auto vp = [&](const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = msg_vprintf(env, env->chan_warning, fmt, ap);
    va_end(ap);
    return n;
  };
  EXPECT_EQ(vp("%s", big.c_str()), 1023);
  // The long message through msg_puts is written whole.
  EXPECT_EQ(msg_puts(env, env->chan_warning, big.c_str()), 5000);
  ASSERT_EQ(s.texts.size(), 3u);
  EXPECT_EQ(s.texts[0].size(), 2047u);
  EXPECT_EQ(s.texts[1].size(), 1023u);
  EXPECT_EQ(s.texts[2], big);
}

TEST_F(Msg, FileDestinationsUseTheFileEncoding) {
  std::string p = temp_path("file");
  FILE *f = fopen(p.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(channel_add_file(env, env->chan_results, f), 0);
  msg_printf(env, env->chan_results, "r\xc3\xa9sultat\n");
  EXPECT_EQ(msg_flush(env->chan_results), 0);
  EXPECT_EQ(channel_del_file(env, env->chan_results, f), 0);
  EXPECT_EQ(channel_del_file(env, env->chan_results, f), KLVERR_MSG_NO_FILEPTR);
  EXPECT_GE(fputs("end\n", f), 0);  // the caller's stream stays open
  fclose(f);
  EXPECT_EQ(read_file(p), "r\xe9sultat\nend\n");
  unlink(p.c_str());
}

TEST_F(Msg, ChannelDestinationIsNotClosed) {
  KLVIODEVICE *dev = nullptr;
  ASSERT_EQ(KLVEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  chan_file *out = nullptr;
  ASSERT_EQ(chan_open(nullptr, env, nullptr, nullptr, nullptr, nullptr, dev, "w", nullptr, 0,
                      nullptr, "UTF-8", CHAN_COMP_NONE, &out),
            0);
  ASSERT_EQ(channel_add_chan(env, env->chan_warning, out), 0);
  msg_printf(env, env->chan_warning, "copied %d\n", 1);
  EXPECT_EQ(channel_del_chan(env, env->chan_warning, out), 0);
  EXPECT_EQ(channel_del_chan(env, env->chan_warning, out), 0);  // none left: still 0
  msg_printf(env, env->chan_warning, "not copied\n");
  EXPECT_EQ(chan_close(nullptr, 0, &out), 0);
  EXPECT_EQ(std::string((const char *)KLVEiodeviceMemoryData(dev), KLVEiodeviceMemoryLength(dev)),
            "copied 1\n");
  KLVEiodeviceClose(&dev);
}

TEST_F(Msg, ScreenDestinationFollowsAttachAndDetach) {
  std::string p = temp_path("screen");
  fflush(stdout);
  int saved = dup(1);
  ASSERT_GE(saved, 0);
  int fd = open(p.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  dup2(fd, 1);
  close(fd);
  klvchannel *ch = env->chan_results;
  msg_channel_detach_screen(ch);  // not attached: nothing
  msg_channel_attach_screen(ch);
  msg_channel_attach_screen(ch);  // once only
  msg_printf(env, ch, "to the screen\n");
  msg_flush(ch);
  msg_channel_detach_screen(ch);
  msg_printf(env, ch, "nowhere\n");
  msg_flush(ch);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(read_file(p), "to the screen\n");
  EXPECT_EQ(ch->head, nullptr);
  unlink(p.c_str());
}

TEST_F(Msg, ConcurrentPrintersNeverInterleave) {
  sink s;
  ASSERT_EQ(channel_add_func(env, env->chan_log, &s, sink_fn), 0);
  auto worker = [&](char c) {
    std::string line(50, c);
    for (int i = 0; i < 200; i++) msg_printf(env, env->chan_log, "%s\n", line.c_str());
  };
  std::thread a(worker, 'a'), b(worker, 'b');
  a.join();
  b.join();
  ASSERT_EQ(s.texts.size(), 400u);
  for (auto &t : s.texts) {
    ASSERT_EQ(t.size(), 51u);
    EXPECT_EQ(t.find_first_not_of(t[0]), 50u);
  }
}

TEST_F(Msg, LogFileByName) {
  char buf[10];
  int64_t surplus = 1;
  EXPECT_EQ(env_get_log_file_name(env, buf, sizeof buf, &surplus), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(surplus, 9);
  EXPECT_EQ(env_get_log_file_name(env, nullptr, 0, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(env_get_log_file_name(env, nullptr, 4, &surplus), KLVERR_NULL_POINTER);

  std::string p = temp_path("log");
  ASSERT_EQ(env_set_log_file_name(env, p.c_str(), "w"), 0);
  msg_printf(env, env->chan_results, "results\n");
  msg_printf(env, env->chan_warning, "warning\n");
  msg_printf(env, env->chan_error, "error\n");
  msg_printf(env, env->chan_log, "log\n");
  char name[256];
  EXPECT_EQ(env_get_log_file_name(env, name, sizeof name, &surplus), 0);
  EXPECT_EQ(std::string(name), p);
  EXPECT_EQ(surplus, (int64_t)(sizeof name - p.size() - 1));
  EXPECT_EQ(env_get_log_file_name(env, name, 4, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, 4 - (int64_t)p.size() - 1);
  EXPECT_EQ(std::strlen(name), 3u);  // cut and terminated
  EXPECT_EQ(env_set_log_file_name(env, nullptr, nullptr), 0);  // closes it
  EXPECT_EQ(read_file(p), "results\nwarning\nerror\nlog\n");
  EXPECT_EQ(env->chan_results->head, nullptr);
  EXPECT_EQ(env_set_log_file_name(env, p.c_str(), nullptr), KLVERR_NULL_POINTER);
  unlink(p.c_str());
}

TEST_F(Msg, LogFileByStream) {
  std::string p = temp_path("stream");
  FILE *f = fopen(p.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(env_set_log_file(env, f), 0);
  ASSERT_EQ(env_set_log_file(env, f), 0);  // the same stream again: removed and added
  FILE *got = nullptr;
  EXPECT_EQ(env_get_log_file(env, &got), 0);
  EXPECT_EQ(got, f);
  msg_printf(env, env->chan_warning, "w\n");
  msg_printf(env, env->chan_log, "l\n");
  EXPECT_EQ(env_set_log_file(env, nullptr), 0);
  EXPECT_EQ(env_get_log_file(env, &got), 0);
  EXPECT_EQ(got, nullptr);
  msg_printf(env, env->chan_log, "after\n");
  fclose(f);
  EXPECT_EQ(read_file(p), "w\nl\n");
  unlink(p.c_str());
}

// ---------------------------------------------------------------- exported operations

class MsgApi : public ::testing::Test {
 protected:
  void SetUp() override {
    int st = -1;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(KLVgetchannels(env, &results, &warning, &error, &log), 0);
    ASSERT_EQ(KLVaddfuncdest(env, error, &errors, sink_fn), 0);
  }
  void TearDown() override { KLVcloseKALVO(&env); }
  KLVENVptr env = nullptr;
  KLVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
  sink errors;
};

TEST_F(MsgApi, MsgAndMsgstr) {
  sink s;
  ASSERT_EQ(KLVaddfuncdest(env, results, &s, sink_fn), 0);
  EXPECT_EQ(KLVmsg(results, "%d %s %.1f\n", 5, "x", 2.5), 8);
  EXPECT_EQ(KLVmsgstr(results, "caf\xe9\n"), 5);  // Latin-1 in, Latin-1 out
  EXPECT_EQ(KLVmsg(nullptr, "x"), 0);
  EXPECT_EQ(KLVmsgstr(nullptr, "x"), 0);
  std::string big(2000, 'm');
  EXPECT_EQ(KLVSmsg(results, "%s", big.c_str()), 1023);
  EXPECT_EQ(KLVLmsgstr(results, big.c_str()), 2000);
  ASSERT_EQ(s.texts.size(), 4u);
  EXPECT_EQ(s.texts[0], "5 x 2.5\n");
  EXPECT_EQ(s.texts[1], "caf\xe9\n");
  EXPECT_EQ(KLVflushchannel(env, results), 0);
  EXPECT_EQ(KLVflushstdchannels(env), 0);
  EXPECT_EQ(KLVdelfuncdest(env, results, &s, sink_fn), 0);
  EXPECT_EQ(KLVdelfuncdest(env, results, &s, sink_fn), KLVERR_MSG_NO_FUNCTION);
  EXPECT_EQ(KLVdisconnectchannel(env, warning), 0);
  EXPECT_TRUE(errors.texts.empty());  // silent operations print nothing
}

TEST_F(MsgApi, FileDestinations) {
  std::string p = temp_path("api");
  FILE *f = fopen(p.c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(KLVaddfpdest(env, warning, f), 0);
  EXPECT_EQ(KLVmsg(warning, "warned\n"), 7);
  EXPECT_EQ(KLVdelfpdest(env, warning, f), 0);
  EXPECT_EQ(KLVdelfpdest(env, warning, f), KLVERR_MSG_NO_FILEPTR);
  EXPECT_EQ(KLVaddfpdest(env, nullptr, f), KLVERR_MSG_NO_CHANNEL);
  EXPECT_EQ(KLVaddfpdest(env, warning, nullptr), KLVERR_MSG_NO_FILEPTR);
  EXPECT_EQ(KLVaddfpdest(nullptr, warning, f), KLVERR_NO_ENVIRONMENT);
  fclose(f);
  EXPECT_EQ(read_file(p), "warned\n");
  EXPECT_TRUE(errors.texts.empty());
  unlink(p.c_str());
}

TEST_F(MsgApi, LogFileNameOperations) {
  int surplus = 1;
  char buf[64];
  EXPECT_EQ(KLVgetlogfilename(env, buf, 0, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -1);
  EXPECT_TRUE(errors.texts.empty());  // a size request is not reported
  EXPECT_EQ(KLVgetlogfilename(env, nullptr, 5, &surplus), KLVERR_NULL_POINTER);
  EXPECT_EQ(errors.texts.size(), 1u);

  std::string p = temp_path("apilog");
  EXPECT_EQ(KLVsetlogfilename(env, p.c_str(), "w"), 0);
  KLVLONG wide = 0;
  EXPECT_EQ(KLVSgetlogfilename(env, nullptr, 0, &wide), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(wide, -(KLVLONG)p.size() - 1);
  EXPECT_EQ(KLVLgetlogfilename(env, buf, sizeof buf, &wide), 0);
  EXPECT_EQ(std::string(buf), p);
  EXPECT_EQ(KLVgetlogfilename(env, buf, 3, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(errors.texts.size(), 2u);  // a short buffer that is not 0 is reported
  EXPECT_EQ(KLVsetlogfilename(env, nullptr, nullptr), 0);
  unlink(p.c_str());

  size_t before = errors.texts.size();
  EXPECT_EQ(KLVsetlogfilename(env, "/nonexistent-dir/x/log.txt", "w"), KLVERR_FAIL_OPEN_WRITE);
  ASSERT_EQ(errors.texts.size(), before + 1);  // printed once, by the core
  EXPECT_NE(errors.texts.back().find("Could not open file '/nonexistent-dir/x/log.txt' for writing"),
            std::string::npos);
}

TEST_F(MsgApi, LogFileStream) {
  std::string p = temp_path("apistream");
  FILE *f = fopen(p.c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(KLVsetlogfile(env, f), 0);
  FILE *got = nullptr;
  EXPECT_EQ(KLVgetlogfile(env, &got), 0);
  EXPECT_EQ(got, f);
  KLVmsg(log, "into the log\n");
  EXPECT_EQ(KLVsetlogfile(env, nullptr), 0);
  fclose(f);
  EXPECT_EQ(read_file(p), "into the log\n");
  unlink(p.c_str());
}

TEST(MsgApiNoEnv, BadHandles) {
  EXPECT_EQ(KLVflushstdchannels(nullptr), KLVERR_NO_ENVIRONMENT);
  int surplus = 3;
  EXPECT_EQ(KLVgetlogfilename(nullptr, nullptr, 0, &surplus), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(surplus, 3);  // the dispatcher stops before the operation
  // The operation itself clears the surplus before it checks the environment.
  EXPECT_EQ(klvop_getlogfilename_P(nullptr, nullptr, 0, &surplus), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(surplus, 0);
  KLVLONG wide = 5;
  EXPECT_EQ(klvop_getlogfilename_S(nullptr, nullptr, 0, &wide), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(wide, 0);
  EXPECT_EQ(klvop_msg(nullptr, nullptr, "x", nullptr), 0);
}

}  // namespace
