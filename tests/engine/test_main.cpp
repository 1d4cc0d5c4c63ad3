#include <QCoreApplication>

#include <gtest/gtest.h>

// The model's objects belong to the main thread of a Qt application; none of these tests
// needs a display or widgets.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
