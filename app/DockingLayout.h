#pragma once
// The dock layout and the docking settings, kept between runs in two small XML files of ours.
// Layout: <SparkloomLayout version="1"><Panel name="..." geometry="base64"
// state="base64"/>...</SparkloomLayout> where each panel is a main window holding docks (the main window
// itself and nested dock panels). Settings: <SparkloomDockingSettings
// version="1"><HeaderStyle>ThemedCaption</HeaderStyle>
// <AnimatedDocks>true</AnimatedDocks>...</SparkloomDockingSettings>.

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

class QMainWindow;

namespace sparkloom {

struct TDockingSettings {
    QString HeaderStyle = "ThemedCaption";
    bool AnimatedDocks = true;
    bool AllowNestedDocks = true;
    bool AllowTabbedDocks = true;
    bool GroupedDragging = false;
    bool VerticalTabs = false;
    /// The documents opened or saved last, the newest first.
    QStringList RecentFiles;
    /// The texture libraries selected, in the order they were added; they come back at the next start.
    QStringList TextureLibraries;
    /// How the preview looks: the ground grid, the readout line, the background (#rrggbb).
    bool PreviewGrid = false;
    bool PreviewReadout = true;
    QString PreviewBackground = "#000000";
    /// The preview's gizmos: shown at all, the kinds hidden (by the names GizmoKindName gives), and
    /// the selected instances' particles tinted.
    bool PreviewGizmos = true;
    QStringList PreviewHiddenGizmos;
    bool PreviewTintSelection = false;
    /// New, Open and Quit ask before they replace a document with unsaved changes (Save, Discard,
    /// Cancel); otherwise such a document is kept as a recovery copy without a question.
    bool AskBeforeDiscardingChanges = false;
    bool operator==(const TDockingSettings&) const = default;
};

/// A layout or settings file that cannot be read or applied; the message says what is wrong.
class TDockingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Writes every panel's geometry and dock state; throws TDockingError when the file cannot be written.
void WriteLayout(const QString& fileName, const std::vector<QMainWindow*>& panels);
/// Restores the panels found in the file by their object names (geometry fitted to the current screens).
void ReadLayout(const QString& fileName, const std::vector<QMainWindow*>& panels);

void WriteSettings(const QString& fileName, const TDockingSettings& settings);
/// Settings missing from the file keep the values of start, and so does a setting whose value is
/// bad: each such setting is described in problems, and the others are read all the same. Throws
/// TDockingError for a file that cannot be read at all.
TDockingSettings ReadSettings(const QString& fileName, TDockingSettings start, QStringList& problems);

} // namespace sparkloom
