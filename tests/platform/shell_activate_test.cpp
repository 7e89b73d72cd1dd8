// Activation and setting changes handed to the shell keep the activation record.
#include <gtest/gtest.h>
#include <windows.h>
#include <aygshell.h>

#include "shell_test_helpers.h"

using namespace shelltest;

// Sends one activation record through active, inactive and click-active calls and a setting
// change, checking after each that its fields hold the expected state. A null record makes both
// calls return false.
TEST(ShellActivate, KeepsTheActivationStateAndTheLastFocus) {
  HWND main = MakeRecorder();
  HWND child = MakeRecorder(WS_CHILD | WS_VISIBLE, main, 0, 0, 50, 50);
  SHACTIVATEINFO sai;
  memset(&sai, 0, sizeof sai);
  sai.cbSize = sizeof sai;
  EXPECT_TRUE(SHHandleWMActivate(main, MAKEWPARAM(WA_ACTIVE, 0), 0, &sai, 0));
  EXPECT_EQ(sai.fActive, 1u);
  SetFocus(child);
  // The focus was moved to the child first, because deactivation is the moment at which the
  // focused window is stored in the record.
  EXPECT_TRUE(SHHandleWMActivate(main, MAKEWPARAM(WA_INACTIVE, 0), 0, &sai, 0));
  EXPECT_EQ(sai.fActive, 0u);
  EXPECT_EQ(sai.hwndLastFocus, child);
  EXPECT_EQ(sai.fSipUp, 0u);
  EXPECT_TRUE(SHHandleWMActivate(main, MAKEWPARAM(WA_CLICKACTIVE, 0), 0, &sai, 0));
  EXPECT_EQ(sai.fActive, 1u);
  EXPECT_EQ(sai.cbSize, sizeof sai);
  EXPECT_TRUE(SHHandleWMSettingChange(main, 0, 0, &sai));
  EXPECT_EQ(sai.fActive, 1u);
  EXPECT_FALSE(SHHandleWMActivate(main, 0, 0, nullptr, 0));
  EXPECT_FALSE(SHHandleWMSettingChange(main, 0, 0, nullptr));
  DestroyWindow(main);
}
