// Starts the editor. Arguments: an .ale file to open and any number of .txm texture libraries.
#include "MainForm.h"
#include "PreviewView.h"
#include "Sparkloom.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication::setApplicationName("Sparkloom");
    sparkloom::TPreviewView::UseViewFormatEverywhere();
    QApplication application(argc, argv);
    sparkloom::TSparkloom sparkloom;
    sparkloom.Startup();
    sparkloom.OpenCommandLine(QApplication::arguments().mid(1));
    return sparkloom.Run();
}
