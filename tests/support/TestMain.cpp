#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv); // timers, queued calls and Qt's event loop need one
    return RUN_ALL_TESTS();
}
