// The process wrapper of the saver tests fails a test whose program ends with
// an exit code other than 0, whether the exit is waited for or seen at the end.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "saver_test_support.h"
#include "wine_test.h"

namespace {

// The child painter ends with exit code 1 when it gets no parent window.
std::string FailingProgram() { return "\"" + st::StandInDir() + "\\test_child_painter.exe\" 0"; }

void WaitForTheFailingProgram() {
  st::Process p;
  ASSERT_TRUE(p.Start(FailingProgram()));
  ASSERT_TRUE(p.WaitExit(15000));
}

void LeaveTheFailingProgram() {
  st::Process p;
  ASSERT_TRUE(p.Start(FailingProgram()));
  // Ends on its own, unseen until the wrapper goes.
  ASSERT_TRUE(wt::WaitFor([&] { return !p.Running(); }, 15000));
}

TEST(SaverProcess, ANonZeroExitCodeFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(WaitForTheFailingProgram(), "exit code 0x1 of");
  EXPECT_NONFATAL_FAILURE(LeaveTheFailingProgram(), "exit code 0x1 of");
}

}  // namespace
