/*
 * Builds a small fixed-size tool window around one word-wrapped label, whose text comes from a
 * static function that needs no window.
 */
#include "AboutForm.h"

#include <QLabel>
#include <QVBoxLayout>

namespace sparkloom {

QString TAboutForm::AboutText() {
    // Each list entry becomes one line of the label, and the empty strings become blank lines
    // between the paragraphs.
    return QStringList{"Sparkloom",
                       "Made by the Sparkloom developers for the game's modding community.",
                       "",
                       "Version: 4.2",
                       "",
                       "The particle system is not supporting everything at this point.",
                       "Most notable not yet supported features:",
                       "- MeshAppearance",
                       "- FLBeamAppearance",
                       "- FLDustAppearance",
                       "- FLDustField",
                       "- TurbulenceField",
                       "- Other interpolations than linear",
                       "- Blending modes other than additive",
                       "- Triangle particles",
                       "- LOD curves",
                       "- Beams are not finished yet"}
        .join('\n');
}

// Qt::Tool with a parent keeps the window above that parent; the extra hint keeps it above other
// windows too.
TAboutForm::TAboutForm(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName("AboutForm");
    setWindowTitle("About");
    auto* label = new QLabel(AboutText(), this);
    label->setObjectName("AboutLabel");
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    // The size does not follow the text, so a longer list needs a larger height here.
    setFixedSize(380, 340);
}

} // namespace sparkloom
