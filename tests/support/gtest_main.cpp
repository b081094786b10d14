// One QApplication for a whole test binary (offscreen under CTest); tests drive coroutines
// with runSync and wait for conditions with waitUntil, never with app.exec().
#include "tests/support/test_environment.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    tarnel::test::applyTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
