/*
 * Checks that the text form gives no value for bytes that are not UTF-8 while the OS form returns
 * them unchanged, and that both tell an empty variable from an unset one.
 */
#include "platform/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace cedar;

TEST(Env, TextAndOsForms) {
    ::setenv("CEDAR_TEST_EMPTY", "", 1);
    ::setenv("CEDAR_TEST_BAD", "a\xFF", 1);
    ::setenv("CEDAR_TEST_TEXT", "caf\xC3\xA9", 1);
    ::unsetenv("CEDAR_TEST_ABSENT");

    EXPECT_EQ(read_env_var("CEDAR_TEST_TEXT"), "caf\xC3\xA9");
    EXPECT_EQ(read_env_var("CEDAR_TEST_EMPTY"), "");
    EXPECT_EQ(read_env_var("CEDAR_TEST_BAD"), std::nullopt);
    EXPECT_EQ(read_env_var("CEDAR_TEST_ABSENT"), std::nullopt);

    EXPECT_EQ(read_env_var_os("CEDAR_TEST_BAD"), "a\xFF");
    EXPECT_EQ(read_env_var_os("CEDAR_TEST_EMPTY"), "");
    EXPECT_EQ(read_env_var_os("CEDAR_TEST_ABSENT"), std::nullopt);
}
