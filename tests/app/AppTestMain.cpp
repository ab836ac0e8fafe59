// One QApplication for every widget test, on the offscreen platform.

#include "AppLook.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setFont(qv::appFont());
    return RUN_ALL_TESTS();
}
