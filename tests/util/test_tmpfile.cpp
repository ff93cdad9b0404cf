#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "env/env.h"
#include "env/msg.h"
#include "kalvo.h"
#include "util/tmpfile.h"

namespace {

struct TempDirs : ::testing::Test {
  klvenv *env = nullptr;
  std::string parent;
  std::string messages;
  static int collect(void *handle, const char *text) {
    *(std::string *)handle += text;
    return 0;
  }
  void SetUp() override {
    int st = 0;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(channel_add_func(env, env->chan_error, &messages, collect), 0);
    char tmpl[] = "/tmp/klvtest_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    parent = tmpl;
  }
  void TearDown() override {
    rmdir(parent.c_str());
    env_destroy(&env);
  }
};

}  // namespace

TEST_F(TempDirs, CreatesAPrivateDirectory) {
  char path[256];
  ASSERT_EQ(util_make_temp_dir(env, parent.c_str(), "klv", sizeof path, path), 0);
  std::string p = path;
  ASSERT_EQ(p.size(), parent.size() + 1 + 3 + 6);
  EXPECT_EQ(p.compare(0, parent.size() + 4, parent + "/klv"), 0);
  EXPECT_NE(p.substr(p.size() - 6), "XXXXXX");
  struct stat st;
  ASSERT_EQ(lstat(path, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A data file in it, made private, then removed with the directory.
  std::string file = p + "/node1";
  FILE *f = fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(util_chmod_private(file.c_str()), 0);
  fclose(f);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(util_rmdir(path), 0);  // not empty
  EXPECT_EQ(util_unlink(file.c_str()), 0);
  EXPECT_EQ(util_rmdir(path), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(TempDirs, TwoDirectoriesGetDifferentNames) {
  char a[256], b[256];
  ASSERT_EQ(util_make_temp_dir(env, parent.c_str(), "klv", sizeof a, a), 0);
  ASSERT_EQ(util_make_temp_dir(env, parent.c_str(), "klv", sizeof b, b), 0);
  EXPECT_STRNE(a, b);
  util_rmdir(a);
  util_rmdir(b);
}

TEST_F(TempDirs, BufferWithoutRoomForTheTerminator) {
  const int64_t exact = (int64_t)parent.size() + 1 + 3 + 6;
  char path[512];
  std::memset(path, '#', sizeof path);
  EXPECT_EQ(util_make_temp_dir(env, parent.c_str(), "klv", exact, path), KLVERR_FAIL_OPEN_WRITE);
  EXPECT_EQ(path[0], '#');
  EXPECT_EQ(util_make_temp_dir(env, parent.c_str(), "klv", 0, path), KLVERR_FAIL_OPEN_WRITE);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(util_make_temp_dir(env, parent.c_str(), "klv", exact + 1, path), 0);
  EXPECT_EQ((int64_t)std::strlen(path), exact);
  util_rmdir(path);
}

TEST_F(TempDirs, FailureIsReportedOnce) {
  std::string missing = parent + "/no/such/dir";
  char path[256];
  EXPECT_EQ(util_make_temp_dir(env, missing.c_str(), "klv", sizeof path, path), -KLVERR_FAIL_OPEN_WRITE);
  EXPECT_STREQ(path, "");
  EXPECT_NE(messages.find("KALVO Error  1422: Could not open file '" + missing + "/klvXXXXXX' for writing."),
            std::string::npos)
      << messages;
}

TEST_F(TempDirs, PrefixCannotLeaveTheParent) {
  char path[256];
  for (const char *prefix : {"../klv", "a/b", "..", "."})
    EXPECT_EQ(util_make_temp_dir(env, parent.c_str(), prefix, sizeof path, path), KLVERR_BAD_ARGUMENT) << prefix;
}

TEST_F(TempDirs, RemovalsAndPermissions) {
  EXPECT_EQ(util_rmdir(nullptr), 0);
  // A link is refused rather than followed to its target.
  std::string target = parent + "/target", link = parent + "/link";
  FILE *f = fopen(target.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(util_chmod_private(link.c_str()), -1);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(util_unlink(link.c_str()), 0);  // removes the link, not the file
  EXPECT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(util_unlink(target.c_str()), 0);
  EXPECT_NE(util_unlink(target.c_str()), 0);
}
