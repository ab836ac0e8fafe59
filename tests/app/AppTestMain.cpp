// One QApplication for every widget test, on the offscreen platform.

#include "app/AppStyle.h"
#include "widgets/AppLook.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    qv::applyAppLook();
    // The tests see the window in the look the program gives it.
    if (!qv::applyStyle(app, QString::fromLatin1(qv::kStyleName), qv::availableStyleResources(), {}))
        return 1;
    return RUN_ALL_TESTS();
}
