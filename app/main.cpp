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
    QStringList textures, documents;
    for (const QString& argument : QApplication::arguments().mid(1))
        (argument.endsWith(".txm", Qt::CaseInsensitive) ? textures : documents) << argument;
    sparkloom.MainForm()->AddTextureLibraries(textures);
    if (!documents.isEmpty()) sparkloom.MainForm()->OpenFile(documents.front());
    return sparkloom.Run();
}
