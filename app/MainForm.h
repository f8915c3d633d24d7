#pragma once
// The main window: the menu, the open document's file name and title, and the dock area every tool
// window docks into (the main window itself is that area).

#include "DockingLayout.h"
#include "LoadIssue.h"

#include <QMainWindow>
#include <vector>

class QAction;
class QCloseEvent;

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
class TEffectDoctorForm;
class TDocumentRecovery;
struct TEffectLibrary;
struct TRecoveryChoice;
struct TRecoveryCopy;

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
    TEffectDoctorForm* Doctor = nullptr;
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    TMainForm(TALEStore& store, TUserDialogs& dialogs);
    ~TMainForm() override;

    /// The document's path on disk; empty while it has never been opened or saved.
    QString FileName;
    /// The title for FileName, with Qt's modified mark shown while the document has unsaved changes.
    void UpdateTitle();
    /// The recovery copies kept of the documents shown (none until set; it outlives the window).
    void SetRecovery(TDocumentRecovery* recovery);
    /// A line on the status bar; timeout 0 keeps it until the next one.
    void ShowStatus(const QString& text, int timeout = 15000);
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
    /// Opens a claimed recovery copy: it becomes the document, with the file name it came from and
    /// unsaved changes, so that Save writes it back there.
    bool OpenRecoveredCopy(const TRecoveryCopy& copy);
    /// Carries out what the user chose for the listed copies: discards, opens one, releases the rest.
    /// True when a copy was opened.
    bool ApplyRecoveryChoice(const std::vector<TRecoveryCopy>& copies, const TRecoveryChoice& choice);
    /// File > Recover Unsaved: lists the kept copies to open or discard.
    void RecoverUnsavedItemClick();
    /// Whether the window was closed with the answer Discard for unsaved changes.
    bool DiscardsOnClose() const { return discardOnClose_; }
    void SaveItemClick();
    void SaveAsItemClick();
    /// File > Import Effects: effects of another file chosen from a list come in with their nodes.
    void ImportEffectsItemClick();
    /// Reads the file and lets the user choose its effects to import; false when nothing came in.
    bool ImportEffects(const QString& fileName);
    /// File > New Effect from Template: template effects chosen from a list come in with their nodes,
    /// and the template textures (written to TemplateFolder) join the texture libraries.
    void NewFromTemplateItemClick();
    /// Where the template textures are written.
    QString TemplateFolder;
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
    QAction* ImportEffectsItem = nullptr;
    QAction* NewFromTemplateItem = nullptr;
    QAction* RecoverUnsavedItem = nullptr;
    /// A check item: ask before New, Open or Quit replace unsaved changes (kept in the settings).
    QAction* AskBeforeDiscardingItem = nullptr;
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
    /// With the option on, unsaved changes are asked about first; Cancel keeps the window open.
    void closeEvent(QCloseEvent* event) override;

private:
    /// Loads a file; a failure shows why and gives false, changing nothing.
    bool ReadDocument(const QString& fileName, TEffectLibrary& document, TLoadIssues& issues);
    /// Shows a loaded document: the views reset, the store takes it, the first effect is previewed.
    void ShowDocument(TEffectLibrary document, bool saved);
    /// Before the document shown is replaced or closed: false when the user cancels. With the option
    /// on and unsaved changes, asks: Save saves (a cancelled or failed save cancels), Discard sets
    /// discard.
    bool MayReplaceDocument(bool& discard);
    /// The document shown is being replaced: its recovery copy is kept unless discarded.
    void SetDocumentAside(bool discard);
    bool OpenAsked(const QString& fileName, bool discard);
    /// Lets the user choose effects of source to add; the first one added is previewed.
    bool TakeEffects(const TEffectLibrary& source, const QString& sourceName, const QString& title,
                     const QString& accept, bool listStartedByParticles = true);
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
    TDocumentRecovery* recovery_ = nullptr;
    bool discardOnClose_ = false;
};

/// A document's name: the part of its file name after the last "/", "\" or ":", or "Unsaved Project".
QString DocumentNameFor(const QString& fileName);
/// The window title for a document file name.
QString TitleFor(const QString& fileName);

} // namespace sparkloom
