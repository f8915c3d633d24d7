#pragma once
// The main window: the menu, the open document's file name and title, and the dock area every tool
// window docks into (the main window itself is that area).

#include "DockingLayout.h"

#include <QMainWindow>
#include <vector>

class QAction;

namespace sparkloom {

class TALEStore;
class TSparkloomDockHostSite;
struct TUserDialogs;
class TPreviewForm;
class TNodeLibraryForm;
class TEffectsForm;
class TNodePropertiesContainerForm;
class TNodeLinkingForm;
class TTransformForm;
class TRenderOrderForm;
class TAboutForm;
class TControls3DForm;
class TNodeScalingForm;

/// The windows the main window shows, resets and lays out; each exists once for the whole run.
struct TToolWindows {
    TPreviewForm* Preview = nullptr;
    TNodeLibraryForm* NodeLibrary = nullptr;
    TEffectsForm* Effects = nullptr;
    TNodeLinkingForm* NodeLinking = nullptr;
    TTransformForm* Transforms = nullptr;
    TRenderOrderForm* RenderOrder = nullptr;
    TNodePropertiesContainerForm* NodeProperties = nullptr;
    TAboutForm* About = nullptr;
    TControls3DForm* Controls3D = nullptr;
    TNodeScalingForm* NodeScaling = nullptr;
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    TMainForm(TALEStore& store, TUserDialogs& dialogs);
    ~TMainForm() override;

    /// The document's path on disk; empty while it has never been opened or saved.
    QString FileName;
    void UpdateTitle();
    QMainWindow* MainAnchorDockPanel() { return this; }

    /// Puts a tool window into a dock site of its own, hidden; the windows are then known by Windows().
    TSparkloomDockHostSite* RegisterToolWindow(QWidget* form);
    /// Gives a site the header style and header menu of the docking options.
    void ConfigureSite(TSparkloomDockHostSite* site);
    void SetToolWindows(const TToolWindows& windows);
    const TToolWindows& Windows() const { return windows_; }
    TSparkloomDockHostSite* SiteOf(const QWidget* form) const;

    // Layout and docking settings, each in its own file.
    void ApplyDefaultLayout();
    /// False when the file does not exist; a file that fails to load shows an error and counts as loaded.
    bool LoadLayout(const QString& fileName);
    bool LoadSettings(const QString& fileName);
    void SaveLayout(const QString& fileName);
    void SaveSettings(const QString& fileName);
    const TDockingSettings& DockingSettings() const { return settings_; }
    void SetDockingSettings(const TDockingSettings& settings);
    void DockingOptionsClick();
    /// The menu of a dock header: which windows show, and the docking options.
    QMenu* CreateDockMenu();

    // Menu handlers.
    void NewItemClick();
    void OpenItemClick();
    /// Loads the file; on success it becomes the document, its first effect is previewed and the file
    /// heads the recent files. A failure shows why and changes nothing.
    bool OpenFile(const QString& fileName);
    /// Loads the copy a crashed run left as an unsaved document (saving asks for a name).
    bool OpenRecoveredCopy(const QString& fileName);
    void SaveItemClick();
    void SaveAsItemClick();
    /// Writes the document; a failure shows why and keeps FileName and the title.
    bool SaveToFile(const QString& fileName);
    void UndoItemClick();
    void RedoItemClick();
    void SelectTexturesItemClick();
    void AddTextureLibraries(const QStringList& fileNames);
    /// Adds the texture libraries the settings name, as the last run left them; libraries that are
    /// gone are reported once and dropped from the settings.
    void RestoreTextureLibraries();
    /// Opens a recent file; one that is gone is reported and leaves the list.
    void OpenRecentFile(const QString& fileName);
    /// The "Recent Files" submenu of the File menu.
    QMenu* RecentFilesMenu = nullptr;
    static constexpr int kRecentFileCount = 8;
    void ShowToolWindow(QWidget* form);
    void ShowCentred(QWidget* window);

    QAction* NewItem = nullptr;
    QAction* OpenItem = nullptr;
    QAction* SaveItem = nullptr;
    QAction* SaveAsItem = nullptr;
    QAction* QuitItem = nullptr;
    QAction* UndoItem = nullptr;
    QAction* RedoItem = nullptr;
    QAction* SelectTexturesItem = nullptr;
    QAction* Controls3DItem = nullptr;
    QAction* AboutItem = nullptr;
    /// The View entries, in menu order, with the windows they show (null until that window exists).
    std::vector<std::pair<QAction*, QWidget*>> ViewItems;

protected:
    QMenu* createPopupMenu() override;
    /// An .ale file dropped from outside opens as Open does.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    /// The part of opening shared with the recovered copy: load, take over, preview the first effect.
    bool LoadDocument(const QString& fileName);
    void BuildMenu();
    void ResetViews();
    void RememberFile(const QString& fileName);
    void RebuildRecentFilesMenu();
    /// The preview takes its look from the settings.
    void ApplyPreviewOptions();
    void StoreChanged();
    std::vector<QMainWindow*> DockPanels();
    std::vector<TSparkloomDockHostSite*> AllSites() const;

    TALEStore& store_;
    TUserDialogs& dialogs_;
    TToolWindows windows_;
    TDockingSettings settings_;
};

/// The window title for a document file name: the part after the last "/", "\" or ":".
QString TitleFor(const QString& fileName);

} // namespace sparkloom
