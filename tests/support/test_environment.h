// The environment CTest gives every test (TARNEL_TEST_ENV in tests/CMakeLists.txt), compiled
// in, so that a test or benchmark binary also runs by hand: each variable that is not set
// already gets CTest's value. First thing in main, before QApplication.
#pragma once

namespace tarnel::test {

void applyTestEnvironment();

} // namespace tarnel::test
