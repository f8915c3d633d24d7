// Starts the editor. Arguments: an .ale file to open and any number of .txm texture libraries.
#include "MainForm.h"
#include "PreviewView.h"
#include "Sparkloom.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication::setApplicationName("Sparkloom");
    sparkloom::TPreviewView::UseViewFormatEverywhere();
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(":/icons/sparkloom.png"));
    sparkloom::TSparkloom sparkloom;
    sparkloom.Startup();
    // Opened once the window is up, so that a problem list or an error shows over it.
    QTimer::singleShot(0, &application,
                       [&sparkloom] { sparkloom.OpenCommandLine(QApplication::arguments().mid(1)); });
    return sparkloom.Run();
}
