/*
 * Runs the main window: it builds the menus, hosts the tool windows in docks, and opens, imports,
 * saves and closes the document held by the shared store. Commands that replace the document first
 * pass MayReplaceDocument, then read the new one into a local, set the old one aside for recovery,
 * and hand the new one to the store. The store reports changes to StoreChanged, which refreshes
 * Undo, Redo, the modified mark and the recovery copy. Settings are applied through
 * SetDockingSettings. The constructor builds the menus first; SetToolWindows later connects them
 * to the windows.
 */
#include "MainForm.h"

#include "EffectDoctorForm.h"
#include "EffectImport.h"

#include "ALEFile.h"
#include "ALEStore.h"
#include "AboutForm.h"
#include "ActionIcons.h"
#include "Controls3DForm.h"
#include "DockHostSite.h"
#include "DockingOptionsDialog.h"
#include "DocumentRecovery.h"
#include "EffectsForm.h"
#include "NodeLibraryForm.h"
#include "NodeLinkingForm.h"
#include "NodePropertiesContainerForm.h"
#include "NodeScalingForm.h"
#include "PreviewForm.h"
#include "QtText.h"
#include "RenderOrderForm.h"
#include "TransformForm.h"
#include "UserDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace sparkloom {

namespace {

// The View menu: each entry shows the window it names.
struct TViewEntry {
    // Caption and Shortcut make the menu entry; Window picks the entry's window out of the set and
    // gives null when that window was not made.
    const char* Caption;
    QKeySequence Shortcut;
    QWidget* (*Window)(const TToolWindows& windows);
};
// BuildMenu adds one element to ViewItems per row, in this order, and SetToolWindows pairs the two
// by index. Nothing else may be added to ViewItems before or between these rows.
const TViewEntry kViewEntries[] = {
    {"Node Library", QKeySequence(Qt::ALT | Qt::Key_L),
     [](const TToolWindows& w) -> QWidget* { return w.NodeLibrary; }},
    {"Effects", QKeySequence(Qt::ALT | Qt::Key_E),
     [](const TToolWindows& w) -> QWidget* { return w.Effects; }},
    {"Effect Preview", QKeySequence(Qt::ALT | Qt::Key_P),
     [](const TToolWindows& w) -> QWidget* { return w.Preview; }},
    {"Effect Nodes", QKeySequence(Qt::ALT | Qt::Key_N),
     [](const TToolWindows& w) -> QWidget* { return w.NodeLinking; }},
    {"Effect Transforms", QKeySequence(Qt::ALT | Qt::Key_T),
     [](const TToolWindows& w) -> QWidget* { return w.Transforms; }},
    {"Effect Render Order", QKeySequence(Qt::ALT | Qt::Key_R),
     [](const TToolWindows& w) -> QWidget* { return w.RenderOrder; }},
    {"Node Properties", QKeySequence(Qt::ALT | Qt::Key_S),
     [](const TToolWindows& w) -> QWidget* { return w.NodeProperties; }},
    {"Effect Doctor", QKeySequence(Qt::ALT | Qt::Key_D),
     [](const TToolWindows& w) -> QWidget* { return w.Doctor; }},
};
constexpr auto kTitlePrefix = "Sparkloom (Version 4.2) - ";
} // namespace

// Cuts after the last separator of any kind, so Windows and Unix paths both work on every
// platform. In "C:\fx\fire.ale" the backslash at 5 beats the colon at 1, and mid(6) gives
// "fire.ale". Without a separator cut stays -1 and the whole name is returned.
QString DocumentNameFor(const QString& fileName) {
    if (fileName.isEmpty()) return "Unsaved Project";
    qsizetype cut = -1;
    for (QChar separator : {QChar('/'), QChar('\\'), QChar(':')})
        cut = std::max(cut, fileName.lastIndexOf(separator));
    return fileName.mid(cut + 1);
}

QString TitleFor(const QString& fileName) {
    return kTitlePrefix + DocumentNameFor(fileName);
}

// The menus come before the subscription, because StoreChanged uses UndoItem and RedoItem without
// a null check. The store and the dialogs are held by reference and must outlive the window.
TMainForm::TMainForm(TALEStore& store, TUserDialogs& dialogs) : store_(store), dialogs_(dialogs) {
    setObjectName("MainForm");
    setDockNestingEnabled(true);
    BuildMenu();
    setAcceptDrops(true);
    store_.Subscribe(this, [this](TALEStore&) { StoreChanged(); });
    // Made now rather than with the first message, so that the docks never move when one comes.
    statusBar()->setSizeGripEnabled(true);
    store_.StatusMessage = [this](const std::string& text) { ShowStatus(ToQString(text)); };
    FileName.clear();
    UpdateTitle();
    // Applies the default settings, so that the window is in a defined state even if LoadSettings
    // is not called or finds no file.
    SetDockingSettings(settings_);
    // Most of the screen, so that the preview gets room beside the tool windows, but never more than
    // the screen has (a large scale factor leaves few device-independent pixels).
    QSize size(1280, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // With 1920 x 1040 available, nine tenths is 1728 x 936, which is larger than the minimum
        // and is taken. With 1000 x 600 available the minimum of 1280 x 800 wins first and is then
        // cut to 1000 x 600.
        const QSize available = screen->availableGeometry().size();
        size = size.expandedTo(available * 0.9).boundedTo(available);
    }
    resize(size);
}

// Both callbacks captured this window and the store lives on, so they are removed before the
// window goes; a later change would otherwise call into a destroyed object.
TMainForm::~TMainForm() {
    store_.StatusMessage = nullptr;
    store_.Unsubscribe(this);
}

// Creates the actions menu by menu and connects most of them at the end. The slots read windows_
// and settings_ when they run, so the menus can be built before the tool windows exist.
void TMainForm::BuildMenu() {
    auto item = [this](QMenu* menu, const QString& caption, TActionIcon icon, QKeySequence shortcut) {
        QAction* a = menu->addAction(ActionIcon(icon), caption);
        a->setShortcut(shortcut);
        return a;
    };
    QMenu* file = menuBar()->addMenu("File");
    NewItem = item(file, "New", TActionIcon::New, QKeySequence(Qt::CTRL | Qt::Key_N));
    OpenItem = item(file, "Open ...", TActionIcon::Open, QKeySequence(Qt::CTRL | Qt::Key_O));
    SaveItem = item(file, "Save", TActionIcon::Save, QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveAsItem =
        item(file, "Save as ...", TActionIcon::SaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    file->addSeparator();
    ImportEffectsItem = item(file, "Import Effects ...", TActionIcon::Import, QKeySequence(Qt::CTRL | Qt::Key_I));
    NewFromTemplateItem = item(file, "New Effect from Template ...", TActionIcon::Template, QKeySequence());
    file->addSeparator();
    RecentFilesMenu = file->addMenu(ActionIcon(TActionIcon::Open), "Recent Files");
    RecentFilesMenu->setObjectName("RecentFilesMenu");
    RecoverUnsavedItem = item(file, "Recover Unsaved ...", TActionIcon::Open, QKeySequence());
    AskBeforeDiscardingItem = file->addAction("Ask Before Discarding Unsaved Changes");
    AskBeforeDiscardingItem->setCheckable(true);
    AskBeforeDiscardingItem->setToolTip("Without this, a document with unsaved changes that New, Open or "
                                        "Quit replace is kept for File > Recover Unsaved");
    file->addSeparator();
    QuitItem = item(file, "Quit", TActionIcon::Quit, QKeySequence());
    QMenu* edit = menuBar()->addMenu("Edit");
    UndoItem = item(edit, "Undo", TActionIcon::Undo, QKeySequence(Qt::CTRL | Qt::Key_Z));
    RedoItem = item(edit, "Redo", TActionIcon::Redo, QKeySequence(Qt::CTRL | Qt::Key_Y));
    // Disabled until StoreChanged learns from the store that there is something to undo or redo.
    UndoItem->setEnabled(false);
    RedoItem->setEnabled(false);
    // Also from the windows an editor opens beside this one (a graph, a gradient); a modal dialog
    // still blocks them.
    UndoItem->setShortcutContext(Qt::ApplicationShortcut);
    RedoItem->setShortcutContext(Qt::ApplicationShortcut);
    QMenu* textures = menuBar()->addMenu("Textures");
    SelectTexturesItem = item(textures, "Select Textures ...", TActionIcon::Textures, QKeySequence());
    QMenu* view = menuBar()->addMenu("View");
    for (const TViewEntry& entry : kViewEntries) {
        QAction* a = item(view, entry.Caption, TActionIcon::Window, entry.Shortcut);
        a->setVisible(false); // shown once the window it opens exists
        ViewItems.emplace_back(a, nullptr);
        // Looks up the window when the entry is chosen, since it is still null here and
        // SetToolWindows fills it in later.
        connect(a, &QAction::triggered, this, [this, a] {
            for (const auto& [action, form] : ViewItems)
                if (action == a && form != nullptr) ShowToolWindow(form);
        });
    }
    QMenu* help = menuBar()->addMenu("Help");
    Controls3DItem = item(help, "3D Controls ...", TActionIcon::Help, QKeySequence());
    AboutItem = item(help, "About ...", TActionIcon::Help, QKeySequence());

    connect(NewItem, &QAction::triggered, this, [this] { NewItemClick(); });
    connect(OpenItem, &QAction::triggered, this, [this] { OpenItemClick(); });
    connect(SaveItem, &QAction::triggered, this, [this] { SaveItemClick(); });
    connect(SaveAsItem, &QAction::triggered, this, [this] { SaveAsItemClick(); });
    // Quit goes through closeEvent, so it asks about unsaved changes just as closing the window
    // does.
    connect(QuitItem, &QAction::triggered, this, &QWidget::close);
    connect(ImportEffectsItem, &QAction::triggered, this, [this] { ImportEffectsItemClick(); });
    connect(NewFromTemplateItem, &QAction::triggered, this, [this] { NewFromTemplateItemClick(); });
    connect(RecoverUnsavedItem, &QAction::triggered, this, [this] { RecoverUnsavedItemClick(); });
    // SetDockingSettings also triggers this through setChecked. It has stored the new settings by
    // then, so the same value is written back.
    connect(AskBeforeDiscardingItem, &QAction::toggled, this,
            [this](bool on) { settings_.AskBeforeDiscardingChanges = on; });
    connect(UndoItem, &QAction::triggered, this, [this] { UndoItemClick(); });
    connect(RedoItem, &QAction::triggered, this, [this] { RedoItemClick(); });
    connect(SelectTexturesItem, &QAction::triggered, this, [this] { SelectTexturesItemClick(); });
    connect(Controls3DItem, &QAction::triggered, this, [this] { ShowCentred(windows_.Controls3D); });
    connect(AboutItem, &QAction::triggered, this, [this] { ShowCentred(windows_.About); });
}

// Qt replaces "[*]" with the modified mark while setWindowModified is on, and hides it otherwise.
// To be called whenever FileName changes, because StoreChanged updates the mark but not the name.
void TMainForm::UpdateTitle() {
    setWindowTitle(TitleFor(FileName) + "[*]");
    setWindowModified(store_.Modified());
}

void TMainForm::ShowStatus(const QString& text, int timeout) {
    statusBar()->showMessage(text, timeout);
}

// The pointer may be null: the methods that use recovery_ check it first and then work without
// recovery copies.
void TMainForm::SetRecovery(TDocumentRecovery* recovery) {
    recovery_ = recovery;
}

// Runs on the store's notifications and directly from SaveToFile. It hands FileName to the
// recovery as the document's source, so code that replaces the document sets FileName before it
// resets the store.
void TMainForm::StoreChanged() {
    UndoItem->setEnabled(store_.CanUndo());
    RedoItem->setEnabled(store_.CanRedo());
    setWindowModified(store_.Modified());
    // The copy names its file in full: the next start may be in another folder.
    if (recovery_ != nullptr)
        recovery_->Follow(store_.Document, store_.Version(), store_.Modified(),
                          FileName.isEmpty() ? QString() : QFileInfo(FileName).absoluteFilePath());
}

// ---- Windows and docking ----

TSparkloomDockHostSite* TMainForm::RegisterToolWindow(QWidget* form) {
    // Wraps the window in a dock that belongs to the main window. The dock starts hidden in the
    // left area; a layout or ShowToolWindow brings it into view.
    auto* site = new TSparkloomDockHostSite(form, this);
    ConfigureSite(site);
    addDockWidget(Qt::LeftDockWidgetArea, site);
    site->hide();
    return site;
}

void TMainForm::ConfigureSite(TSparkloomDockHostSite* site) {
    // Each request builds a new menu. popup() returns at once, so the menu cannot be a local
    // object and deletes itself when it closes.
    site->HeaderMenuRequested = [this](const QPoint& at) {
        QMenu* menu = CreateDockMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    };
    // A dock registered later takes the current style here; SetDockingSettings updates the docks
    // that already exist.
    site->SetHeaderStyle(settings_.HeaderStyle);
}

// Takes over the finished tool windows and ties them to the menus, the settings and this window.
// Any of them may be null: its View entry is then hidden and the steps for it are skipped.
void TMainForm::SetToolWindows(const TToolWindows& windows) {
    windows_ = windows;
    for (std::size_t i = 0; i < ViewItems.size(); ++i) {
        QWidget* window = kViewEntries[i].Window(windows);
        ViewItems[i].second = window;
        ViewItems[i].first->setVisible(window != nullptr);
    }
    // setParent without flags would clear the window flags and turn the form into a child drawn
    // inside the main window, so its own flags are passed along.
    if (windows.NodeScaling != nullptr)
        windows.NodeScaling->setParent(this, windows.NodeScaling->windowFlags());
    if (windows.Controls3D != nullptr) {
        QWidget* controls = windows.Controls3D;
        controls->setParent(this, Qt::Tool);
        controls->setFixedSize(controls->size());
    }
    if (windows.About != nullptr) windows.About->setParent(this, windows.About->windowFlags());
    if (windows.Preview != nullptr) {
        // The stored options are applied before the handler below is set, so this call cannot
        // write back into the settings through it.
        ApplyPreviewOptions();
        windows.Preview->OptionsChanged = [this] {
            const TPreviewOptions& o = windows_.Preview->Options();
            settings_.PreviewGrid = o.Grid;
            settings_.PreviewReadout = o.Readout;
            settings_.PreviewBackground = o.Background.name();
            settings_.PreviewGizmos = o.Gizmos;
            settings_.PreviewTintSelection = o.TintSelection;
            // The settings list the gizmo kinds that are switched off, not those that are on, so a
            // kind the list does not mention is shown. ApplyPreviewOptions reverses this. The list
            // is cleared first so that kinds switched on again drop out.
            settings_.PreviewHiddenGizmos.clear();
            for (std::size_t k = 0; k < kGizmoKinds; ++k)
                if (!o.GizmoKinds[k]) settings_.PreviewHiddenGizmos << GizmoKindName(static_cast<TGizmoKind>(k));
        };
    }
}

// The reverse of the OptionsChanged handler: a field added to one must be added to the other, or
// it will not survive a restart. Without a preview it does nothing; SetToolWindows calls it again
// once there is one.
void TMainForm::ApplyPreviewOptions() {
    if (windows_.Preview == nullptr) return;
    TPreviewOptions o;
    o.Grid = settings_.PreviewGrid;
    o.Readout = settings_.PreviewReadout;
    o.Background = QColor::fromString(settings_.PreviewBackground);
    o.Gizmos = settings_.PreviewGizmos;
    o.TintSelection = settings_.PreviewTintSelection;
    for (std::size_t k = 0; k < kGizmoKinds; ++k)
        o.GizmoKinds[k] = !settings_.PreviewHiddenGizmos.contains(GizmoKindName(static_cast<TGizmoKind>(k)));
    windows_.Preview->SetOptions(o);
}

// Finds the dock through the form's direct parent, so it gives null for a null form and for one
// that does not sit in a dock.
TSparkloomDockHostSite* TMainForm::SiteOf(const QWidget* form) const {
    return form != nullptr ? qobject_cast<TSparkloomDockHostSite*>(form->parentWidget()) : nullptr;
}

// The search goes through all descendants, so docks inside nested panels are found as well as
// those directly in this window.
std::vector<TSparkloomDockHostSite*> TMainForm::AllSites() const {
    const auto found = findChildren<TSparkloomDockHostSite*>();
    return {found.begin(), found.end()};
}

// The windows that hold docks: this one first, then the inner panel of the node properties. The
// second is included only after SetToolWindows, so a layout that covers both must be loaded after
// that call.
std::vector<QMainWindow*> TMainForm::DockPanels() {
    std::vector<QMainWindow*> panels{this};
    if (windows_.NodeProperties != nullptr)
        panels.push_back(windows_.NodeProperties->NodePropertiesAnchorDockPanel());
    return panels;
}

// show() opens a hidden dock, raise() brings it to the front of a tab group, and activateWindow()
// gives focus to a floating one.
void TMainForm::ShowToolWindow(QWidget* form) {
    TSparkloomDockHostSite* site = SiteOf(form);
    if (site == nullptr) return;
    site->show();
    site->raise();
    site->activateWindow();
}

// Sizes the window before placing it, because the position depends on its size. With the main
// window centred on (640, 400), a 300 x 200 window has its own centre at (149, 99) and goes to
// (491, 301).
void TMainForm::ShowCentred(QWidget* window) {
    if (window == nullptr) return;
    window->adjustSize();
    window->move(geometry().center() - window->rect().center());
    window->show();
    window->raise();
}

// Places the docks from scratch. Preview, node properties, effects and node library are required,
// and without one of them nothing is changed; nodes, transforms and doctor are left out when
// missing.
void TMainForm::ApplyDefaultLayout() {
    TSparkloomDockHostSite* preview = SiteOf(windows_.Preview);
    TSparkloomDockHostSite* properties = SiteOf(windows_.NodeProperties);
    TSparkloomDockHostSite* effects = SiteOf(windows_.Effects);
    TSparkloomDockHostSite* library = SiteOf(windows_.NodeLibrary);
    TSparkloomDockHostSite* nodes = SiteOf(windows_.NodeLinking);
    TSparkloomDockHostSite* transforms = SiteOf(windows_.Transforms);
    TSparkloomDockHostSite* doctor = SiteOf(windows_.Doctor);
    if (preview == nullptr || properties == nullptr || effects == nullptr || library == nullptr) return;
    // Floating docks are docked again first, so that the steps below arrange them inside the
    // window.
    for (TSparkloomDockHostSite* site : {preview, properties, effects, library, nodes, transforms, doctor})
        if (site != nullptr) site->setFloating(false);
    // The main window has no central widget: the preview fills the middle between the left columns
    // (node library, then effects) and the node properties on the right.
    addDockWidget(Qt::RightDockWidgetArea, preview);
    splitDockWidget(preview, properties, Qt::Horizontal);
    addDockWidget(Qt::LeftDockWidgetArea, library);
    splitDockWidget(library, effects, Qt::Horizontal);
    // Below the effects: the effect nodes, then the effect transforms.
    if (transforms != nullptr) splitDockWidget(effects, transforms, Qt::Vertical);
    // splitDockWidget puts the second dock directly below the first. The nodes are split off after
    // the transforms and so land between them and the effects; swapping the two steps would
    // reverse their order.
    if (nodes != nullptr) splitDockWidget(effects, nodes, Qt::Vertical);
    // Under the preview: what the effect doctor finds in the previewed effect.
    if (doctor != nullptr) splitDockWidget(preview, doctor, Qt::Vertical);
    // RegisterToolWindow left the docks hidden, so they are shown once they are in place.
    for (TSparkloomDockHostSite* site : {preview, library, properties, effects, transforms, nodes, doctor})
        if (site != nullptr) site->show();
    // The columns take their widths once the window has its size; the preview gets the rest. The
    // node properties column is wide enough for an animation key's head without scrolling.
    QTimer::singleShot(0, this, [this, library, effects, properties, preview, doctor] {
        // In a window 1728 wide the three columns take 890, which leaves about 838 for the
        // preview.
        resizeDocks({library, effects, properties}, {230, 230, 430}, Qt::Horizontal);
        if (doctor != nullptr) resizeDocks({preview, doctor}, {height() - 150, 150}, Qt::Vertical);
    });
}

// The result tells whether the file exists, not whether it could be read: a broken layout is
// reported and still gives true. False lets the caller fall back to another layout.
bool TMainForm::LoadLayout(const QString& fileName) {
    if (!QFileInfo::exists(fileName)) return false;
    try {
        ReadLayout(fileName, DockPanels());
    } catch (const std::exception& e) {
        dialogs_.LayoutError(this, "Error loading layout from file " + fileName + ":\r" +
                                       QString::fromStdString(e.what()));
    }
    return true;
}

// As with LoadLayout, false means that there is no such file, and errors are reported here.
bool TMainForm::LoadSettings(const QString& fileName) {
    if (!QFileInfo::exists(fileName)) return false;
    try {
        // A bad value costs only its own setting: the others are taken and written back at exit.
        QStringList problems;
        // If ReadSettings throws, SetDockingSettings is not reached and the current settings stay
        // in force.
        SetDockingSettings(ReadSettings(fileName, settings_, problems));
        if (!problems.isEmpty())
            dialogs_.LayoutError(this, "Error loading settings from file " + fileName + ":\r" +
                                           problems.join("\r") + "\rThese settings keep their defaults.");
    } catch (const std::exception& e) {
        dialogs_.LayoutError(this, "Error loading settings from file " + fileName + ":\r" +
                                       QString::fromStdString(e.what()));
    }
    return true;
}

// Writes the same panels in the same order as LoadLayout reads them, so it too belongs after
// SetToolWindows.
void TMainForm::SaveLayout(const QString& fileName) {
    WriteLayout(fileName, DockPanels());
}

void TMainForm::SaveSettings(const QString& fileName) {
    WriteSettings(fileName, settings_);
}

// Replaces all settings and brings the docks, the recent files, the preview and the menu check
// mark in line with them. Texture libraries are not loaded here; RestoreTextureLibraries does
// that.
void TMainForm::SetDockingSettings(const TDockingSettings& settings) {
    // Stored first, because the recent files menu and the preview options below are built from
    // settings_, not from the parameter.
    settings_ = settings;
    // Starts empty, so an option that is off in the settings is also cleared on panels where it
    // was on.
    DockOptions options;
    if (settings.AnimatedDocks) options |= AnimatedDocks;
    if (settings.AllowNestedDocks) options |= AllowNestedDocks;
    if (settings.AllowTabbedDocks) options |= AllowTabbedDocks;
    if (settings.GroupedDragging) options |= GroupedDragging;
    if (settings.VerticalTabs) options |= VerticalTabs;
    for (QMainWindow* panel : DockPanels()) panel->setDockOptions(options);
    for (TSparkloomDockHostSite* site : AllSites()) site->SetHeaderStyle(settings.HeaderStyle);
    RebuildRecentFilesMenu();
    ApplyPreviewOptions();
    if (AskBeforeDiscardingItem != nullptr) AskBeforeDiscardingItem->setChecked(settings.AskBeforeDiscardingChanges);
}

void TMainForm::DockingOptionsClick() {
    TDockingOptionsDialog dialog(settings_, this);
    if (dialog.exec() == QDialog::Accepted) SetDockingSettings(dialog.Settings());
}

// Qt calls this for a right click on the docks of the main window, which so get the same menu as
// the dock headers.
QMenu* TMainForm::createPopupMenu() {
    return CreateDockMenu();
}

QMenu* TMainForm::CreateDockMenu() {
    // The base version is named explicitly: a plain createPopupMenu() would call the override
    // above, which calls this method again without end. Qt returns null when there are no docks or
    // tool bars to list, hence the menu made below.
    QMenu* menu = QMainWindow::createPopupMenu();
    if (menu == nullptr) menu = new QMenu(this);
    menu->addSeparator();
    connect(menu->addAction("General docking options ..."), &QAction::triggered, this,
            [this] { DockingOptionsClick(); });
    return menu;
}

// ---- Documents ----

void TMainForm::ResetViews() {
    // Called before the store is reset, so that filters, open property pages and the running
    // preview of the old document are gone before the new one arrives.
    if (windows_.Preview != nullptr) windows_.Preview->ResetPreview();
    if (windows_.NodeLibrary != nullptr) windows_.NodeLibrary->ClearFilter();
    if (windows_.Effects != nullptr) windows_.Effects->ClearFilter();
    if (windows_.NodeProperties != nullptr) windows_.NodeProperties->CloseAllNodeProperties();
    if (windows_.RenderOrder != nullptr) windows_.RenderOrder->Clear();
}

// Returns whether the document may be replaced. The out value discard is true only after the user
// chose to throw the changes away. With asking switched off the answer is yes with discard false,
// so SetDocumentAside keeps the changes for recovery.
bool TMainForm::MayReplaceDocument(bool& discard) {
    discard = false;
    if (!settings_.AskBeforeDiscardingChanges || !store_.Modified()) return true;
    switch (dialogs_.AskUnsaved(this, DocumentNameFor(FileName))) {
    case TUserDialogs::TUnsavedAnswer::Save:
        SaveItemClick();
        // Saving reports nothing back, but a cancelled file dialog or a failed write leaves the
        // store modified. That counts as a no, so the document is not lost.
        return !store_.Modified();
    case TUserDialogs::TUnsavedAnswer::Discard: discard = true; return true;
    case TUserDialogs::TUnsavedAnswer::Cancel: break;
    }
    return false;
}

// To be called while the store and FileName still hold the old document, since the message and the
// copy are about that one. The message appears only if there are changes to keep and the recovery
// can keep them.
void TMainForm::SetDocumentAside(bool discard) {
    if (recovery_ == nullptr) return;
    if (!discard && store_.Modified() && recovery_->Usable())
        ShowStatus("The unsaved changes of " + DocumentNameFor(FileName) +
                   " are kept: File > Recover Unsaved ... brings them back.");
    recovery_->SetAside(!discard);
}

void TMainForm::NewItemClick() {
    bool discard = false;
    if (!MayReplaceDocument(discard)) return;
    SetDocumentAside(discard);
    TEffectLibrary document;
    // Cleared before the reset, so that a store notification does not pair the empty document with
    // the old file's name.
    FileName.clear();
    ResetViews();
    store_.Reset(std::move(document));
    UpdateTitle();
}

// Asks about unsaved changes before the file dialog and passes the answer on to OpenAsked, so the
// user is not asked twice. Cancelling the file dialog leaves the document as it is.
void TMainForm::OpenItemClick() {
    bool discard = false;
    if (!MayReplaceDocument(discard)) return;
    const QString fileName = dialogs_.OpenFileName(this);
    if (!fileName.isEmpty()) OpenAsked(fileName, discard);
}

// Opens a file whose name is already known, such as a recent or dropped one, after asking about
// unsaved changes.
bool TMainForm::OpenFile(const QString& fileName) {
    bool discard = false;
    return MayReplaceDocument(discard) && OpenAsked(fileName, discard);
}

// Expects the question about unsaved changes to be answered. The file is read into a local
// document first, so one that cannot be read leaves the current document, its name and its
// recovery copy untouched.
bool TMainForm::OpenAsked(const QString& fileName, bool discard) {
    TEffectLibrary document;
    TLoadIssues issues;
    if (!ReadDocument(fileName, document, issues)) return false;
    SetDocumentAside(discard);
    // Changed after SetDocumentAside, which names the old file, and before ShowDocument, whose
    // notifications pass the new name to the recovery.
    FileName = fileName;
    ShowDocument(std::move(document), true);
    UpdateTitle();
    RememberFile(fileName);
    if (!issues.empty()) dialogs_.LoadProblems(this, fileName, issues);
    return true;
}

// Like OpenAsked, but the document is shown as not saved, because its changes exist only in the
// copy.
bool TMainForm::OpenRecoveredCopy(const TRecoveryCopy& copy) {
    bool discard = false;
    if (!MayReplaceDocument(discard)) return false;
    TEffectLibrary document;
    TLoadIssues issues;
    if (!ReadDocument(copy.DocumentFile, document, issues)) return false;
    // Comes before Adopt, so that the old document's copy is set aside before the recovery moves
    // on to the new one.
    SetDocumentAside(discard);
    // The copy goes on as this document's copy: nothing is written until the next change. It is no
    // recent file of the user's; saving writes the file it came from (or asks for a name).
    if (recovery_ != nullptr) recovery_->Adopt(copy.Id);
    // Empty if the document was never saved; Save then asks for a name.
    FileName = copy.SourceFile;
    ShowDocument(std::move(document), false);
    UpdateTitle();
    if (!issues.empty()) dialogs_.LoadProblems(this, copy.DocumentFile, issues);
    return true;
}

// Discards first, then opens the chosen copy unless it was discarded too, then releases the rest.
// With copies A, B and C, Open B and Discard A, B is opened and A and C are released; if B cannot
// be opened, all three are released. Returns whether a copy was opened.
bool TMainForm::ApplyRecoveryChoice(const std::vector<TRecoveryCopy>& copies, const TRecoveryChoice& choice) {
    if (recovery_ == nullptr) return false;
    for (const QString& id : choice.Discard) recovery_->Discard(id);
    bool opened = false;
    for (const TRecoveryCopy& copy : copies)
        if (copy.Id == choice.Open && !choice.Discard.contains(copy.Id)) opened = OpenRecoveredCopy(copy);
    for (const TRecoveryCopy& copy : copies)
        if (!(opened && copy.Id == choice.Open)) recovery_->Release(copy.Id);
    return opened;
}

// Claims the available copies before offering them; ApplyRecoveryChoice releases those that are
// not opened, also when the user chooses none.
void TMainForm::RecoverUnsavedItemClick() {
    if (recovery_ == nullptr) return;
    const std::vector<TRecoveryCopy> copies = recovery_->ClaimAvailable();
    ApplyRecoveryChoice(copies, dialogs_.OfferRecovery(this, copies, false, QString()));
}

// Adds to the current document instead of replacing it, so there is no question about unsaved
// changes.
void TMainForm::ImportEffectsItemClick() {
    const QString fileName = dialogs_.OpenFileName(this);
    if (!fileName.isEmpty()) ImportEffects(fileName);
}

// False if the file cannot be read or no effects were taken from it.
bool TMainForm::ImportEffects(const QString& fileName) {
    TEffectLibrary source;
    TLoadIssues issues;
    return ReadDocument(fileName, source, issues) &&
           TakeEffects(source, DocumentNameFor(fileName), "Import Effects", "Import");
}

void TMainForm::NewFromTemplateItemClick() {
    TEffectLibrary templates;
    QString error;
    if (!LoadTemplates(templates, error)) {
        dialogs_.Error(this, error);
        return;
    }
    // The texture files are written only after effects were taken, so a cancelled choice leaves no
    // files behind.
    if (!TakeEffects(templates, "the templates", "New Effect from Template", "Add", false)) return;
    // An empty result means failure, with the reason in error. The effects already added stay in
    // the document.
    const QString textures = WriteTemplateTextures(TemplateFolder, error);
    if (textures.isEmpty())
        dialogs_.Error(this, error);
    else if (!settings_.TextureLibraries.contains(QFileInfo(textures).absoluteFilePath()))
        AddTextureLibraries({textures});
}

// Shared by import and templates: lets the user choose effects from source, adds them to the store
// and previews the first one. Without an outcome nothing was taken, and the preview and the status
// bar are left alone.
bool TMainForm::TakeEffects(const TEffectLibrary& source, const QString& sourceName, const QString& title,
                            const QString& accept, bool listStartedByParticles) {
    const std::optional<TImportOutcome> outcome =
        ImportChosenEffects(store_, dialogs_, this, source, sourceName, title, accept, listStartedByParticles);
    if (!outcome) return false;
    // What came in is what the user wants to see next.
    if (windows_.Preview != nullptr) windows_.Preview->ResetPreview();
    // Assigning the field alone tells nobody, so Notify follows to let the windows show the new
    // effect.
    store_.PreviewedEffect = outcome->FirstEffect;
    store_.Notify();
    ShowStatus(ImportStatus(*outcome));
    return true;
}

// Shows the error itself, so callers just stop on false. issues is filled only on success, and
// document is not to be used after a failure.
bool TMainForm::ReadDocument(const QString& fileName, TEffectLibrary& document, TLoadIssues& issues) {
    TALELoadResult result = LoadALE(ToPath(fileName), document);
    if (!result.Ok) {
        dialogs_.Error(this, QString::fromStdString(result.Error));
        return false;
    }
    issues = std::move(result.Issues);
    return true;
}

// Views first, then the store, then the preview of effect 0. A document without effects skips the
// last step, as there is no index 0 to preview.
void TMainForm::ShowDocument(TEffectLibrary document, bool saved) {
    ResetViews();
    store_.Reset(std::move(document), saved);
    // Opened to be looked at: the first effect is ready to play.
    if (!store_.Document.Effects.empty()) {
        store_.PreviewedEffect = 0;
        store_.Notify();
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool discard = false;
    if (!MayReplaceDocument(discard)) {
        event->ignore();
        return;
    }
    // Only remembers the answer: unlike New and Open, closing does not set the document aside
    // here.
    discardOnClose_ = discard;
    QMainWindow::closeEvent(event);
}

// Keeps the list newest first and without duplicates: with a, b, c in it, opening c gives c, a, b.
// The absolute path makes the same file match however it was named. The oldest entries beyond
// kRecentFileCount are dropped.
void TMainForm::RememberFile(const QString& fileName) {
    const QString path = QFileInfo(fileName).absoluteFilePath();
    settings_.RecentFiles.removeAll(path);
    settings_.RecentFiles.prepend(path);
    while (settings_.RecentFiles.size() > kRecentFileCount) settings_.RecentFiles.removeLast();
    RebuildRecentFilesMenu();
}

void TMainForm::RebuildRecentFilesMenu() {
    if (RecentFilesMenu == nullptr) return; // settings applied before the menu exists
    RecentFilesMenu->clear();
    for (int i = 0; i < settings_.RecentFiles.size(); ++i) {
        const QString path = settings_.RecentFiles[i];
        // "&1 fountain.ale", the folder in the tool tip.
        QAction* a = RecentFilesMenu->addAction(QString("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()));
        a->setToolTip(path);
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] { OpenRecentFile(path); });
    }
    // An empty list greys out the submenu instead of opening an empty one.
    RecentFilesMenu->setEnabled(!settings_.RecentFiles.isEmpty());
}

// A missing file is caught before OpenFile, so the user is not asked about unsaved changes for
// nothing.
void TMainForm::OpenRecentFile(const QString& fileName) {
    if (!QFileInfo::exists(fileName)) {
        settings_.RecentFiles.removeAll(fileName);
        RebuildRecentFilesMenu();
        dialogs_.Error(this, "The file " + fileName +
                                 " does not exist any more; it was removed from the recent files.");
        return;
    }
    OpenFile(fileName);
}

// Must accept the same files as dropEvent: a drag refused here is not delivered as a drop.
void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    // Only files from outside the editor, and only effect files.
    for (const QUrl& url : event->mimeData()->urls())
        if (event->source() == nullptr && url.isLocalFile() &&
            url.toLocalFile().endsWith(".ale", Qt::CaseInsensitive)) {
            event->acceptProposedAction();
            return;
        }
    event->ignore();
}

// Opens the first effect file and ignores the others: dropping a.png, b.ale and c.ale together
// opens b.ale. The usual question about unsaved changes still applies.
void TMainForm::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls())
        if (event->source() == nullptr && url.isLocalFile() &&
            url.toLocalFile().endsWith(".ale", Qt::CaseInsensitive)) {
            event->acceptProposedAction();
            OpenFile(url.toLocalFile());
            return;
        }
    event->ignore();
}

// Gives no result; MayReplaceDocument checks the store's modified state afterwards.
void TMainForm::SaveItemClick() {
    if (FileName.isEmpty())
        SaveAsItemClick();
    else
        SaveToFile(FileName);
}

void TMainForm::SaveAsItemClick() {
    const QString fileName = dialogs_.SaveFileName(this);
    if (!fileName.isEmpty()) SaveToFile(fileName);
}

// Returns whether the file was written. After an error the name, the modified mark and the recent
// files stay as they were, so a failed Save As does not redirect the next Save.
bool TMainForm::SaveToFile(const QString& fileName) {
    try {
        SaveALE(ToPath(fileName), store_.Document);
    } catch (const std::exception& e) {
        dialogs_.Error(this, "Error saving " + fileName + ":\n" + QString::fromStdString(e.what()));
        return false;
    }
    // Set before StoreChanged, which passes the name on to the recovery.
    FileName = fileName;
    store_.MarkSaved();
    StoreChanged(); // the mark goes, and with it the recovery copy
    UpdateTitle();
    RememberFile(fileName);
    return true;
}

void TMainForm::UndoItemClick() {
    store_.Undo();
}

void TMainForm::RedoItemClick() {
    store_.Redo();
}

void TMainForm::SelectTexturesItemClick() {
    const QStringList fileNames = dialogs_.TextureFileNames(this);
    if (!fileNames.isEmpty()) AddTextureLibraries(fileNames);
}

// Handles each file on its own, so one bad library does not stop the rest. A file the preview
// cannot load is reported and neither remembered nor indexed. One that loads but cannot be indexed
// is reported and still remembered.
void TMainForm::AddTextureLibraries(const QStringList& fileNames) {
    for (const QString& fileName : fileNames) {
        std::string error;
        if (windows_.Preview != nullptr &&
            !windows_.Preview->Simulation().Textures().AddTextureLibrary(ToPath(fileName), &error)) {
            dialogs_.Error(this, QString::fromStdString(error));
            continue;
        }
        const QString path = QFileInfo(fileName).absoluteFilePath();
        if (!settings_.TextureLibraries.contains(path)) settings_.TextureLibraries << path;
        // A library the index cannot list (no "Texture library" in it) names no textures for the game.
        if (windows_.Effects == nullptr) continue;
        const QString problem = windows_.Effects->RegisterTextureLibrary(fileName);
        if (!problem.isEmpty()) dialogs_.Error(this, problem);
    }
    // Done once after the loop, not per file, so that the preview and the doctor see all the new
    // textures together.
    if (windows_.Preview != nullptr) windows_.Preview->TexturesChanged();
    if (windows_.Doctor != nullptr) windows_.Doctor->Refresh();
}

// Call after SetToolWindows, because loading goes through the preview and the effects window. The
// list is split into its own copies first, since AddTextureLibraries appends to the settings while
// it runs. A library that exists but no longer loads also drops out.
void TMainForm::RestoreTextureLibraries() {
    QStringList present, gone;
    for (const QString& library : settings_.TextureLibraries)
        (QFileInfo::exists(library) ? present : gone) << library;
    settings_.TextureLibraries.clear(); // added back by AddTextureLibraries as each one loads
    if (!gone.isEmpty())
        dialogs_.Error(
            this, "These texture libraries of the last session do not exist any more and were dropped:\n" +
                      gone.join("\n"));
    if (!present.isEmpty()) AddTextureLibraries(present);
}

} // namespace sparkloom
