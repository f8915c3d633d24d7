// Render tests need a Qt application for OpenGL contexts and widgets; they run under a virtual X server.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv); // widgets too: the preview window is tested here
    return RUN_ALL_TESTS();
}
