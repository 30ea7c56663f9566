// The entry of every test program. A test program is also its own SDK
// helper: a conversion that a test runs in its process starts this same
// file with the helper's switch, as Quillet.exe starts itself. A test that
// names a misbehaviour in QUILLET_TEST_HELPER_MISBEHAVES gets a helper that
// does that instead of converting (MisbehavingHelper.h).
#include <windows.h>

#include <gtest/gtest.h>

#include "convert/SdkHelperMain.h"
#include "tests/harness/MisbehavingHelper.h"

int main(int argc, char** argv) {
    if (IsSdkHelperStart(GetCommandLineW())) return testing_support::RunTestSdkHelper();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
