// The editor's windows are tested on Qt's offscreen platform (real widgets, no display needed); the
// Windows build tests them through the windows platform, on the display the test script provides.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#if defined(_WIN32)
    // Wine hands no QT_ variable of the host to the programs it runs, so the choice is made here.
    constexpr const char* kPlatform = "windows";
#else
    constexpr const char* kPlatform = "offscreen";
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", kPlatform);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
