// The main window driven through its menu: start-up and exit, layout files, documents, textures.
#include "EditorFixture.h"

#include "ALEFile.h"
#include "AboutForm.h"
#include "Controls3DForm.h"
#include "DockHostSite.h"
#include "DockingOptionsDialog.h"
#include "EffectsForm.h"
#include "InlineEditListBox.h"
#include "JsonInterchange.h"
#include "LoadProblemsDialog.h"
#include "NodePropertiesForm.h"
#include "NodeLibraryForm.h"
#include "NodeLinkingForm.h"
#include "RenderOrderForm.h"
#include "TransformForm.h"
#include "NodePropertiesContainerForm.h"
#include "PreviewForm.h"
#include "QtText.h"
#include "UTFReader.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>

#include <fstream>

namespace sparkloom::test {
namespace {

// The [*] is Qt's placeholder for the mark of a modified window; windowTitle() returns it as it
// stands, so the expected titles carry it too.
const char* kUnsavedTitle = "Sparkloom (Version 4.2) - Unsaved Project[*]";

TSparkloomDockHostSite* Site(TMainForm& main, QWidget* form) {
    return main.SiteOf(form);
}

// The file is closed when f goes out of scope, so the text is on disk once the helper returns. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void WriteText(const QString& fileName, const char* text) {
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QString CorpusFile(const char* name) {
    return QString::fromStdString((CorpusDir() / "ale" / name).string());
}

// Counts the second level alone: the top level items group the nodes, so they must not be added
// when the number is compared with the nodes of the document.
int NodeItemCount(QTreeWidget* tree) {
    int n = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) n += tree->topLevelItem(i)->childCount();
    return n;
}

TEST(MainWindowTitle, CutsAtTheLastPathOrDriveSeparator) {
    // Backslash, slash and colon all end a folder part, whichever comes last: "D:fx.ale" is cut at
    // the colon, and the mixed path at its last backslash, not at the slash before it. An empty
    // name gives the title of an unsaved project.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Sparkloom (Version 4.2) - Unsaved Project"},
        {"C:\\x\\y\\fx.ale", "Sparkloom (Version 4.2) - fx.ale"},
        {"/home/m/fx/misc.ale", "Sparkloom (Version 4.2) - misc.ale"},
        {"D:fx.ale", "Sparkloom (Version 4.2) - fx.ale"},
        {"C:\\mixed/dir\\a.ale", "Sparkloom (Version 4.2) - a.ale"},
    };
    for (const auto& [fileName, title] : cases) EXPECT_EQ(TitleFor(fileName), title) << fileName;
}

TEST_F(EditorTest, TheMenuHoldsEveryCommandWithItsShortcut) {
    Start();
    QStringList entries;
    for (QAction* menu : Main().menuBar()->actions()) {
        entries << menu->text();
        // Separators become "-", and a command without a shortcut keeps a blank at its end, which
        // the expected lines repeat. A submenu such as Recent Files counts as one entry; its
        // contents are not walked.
        for (QAction* a : menu->menu()->actions())
            entries << "  " + (a->isSeparator() ? QString("-") : a->text() + " " + a->shortcut().toString());
    }
    const QStringList expected{"File",
                               "  New Ctrl+N",
                               "  Open ... Ctrl+O",
                               "  Save Ctrl+S",
                               "  Save as ... Ctrl+Shift+S",
                               "  -",
                               "  Import Effects ... Ctrl+I",
                               "  New Effect from Template ... ",
                               "  -",
                               "  Recent Files ",
                               "  Recover Unsaved ... ",
                               "  Ask Before Discarding Unsaved Changes ",
                               "  -",
                               "  Quit ",
                               "Edit",
                               "  Undo Ctrl+Z",
                               "  Redo Ctrl+Y",
                               "Textures",
                               "  Select Textures ... ",
                               "View",
                               "  Node Library Alt+L",
                               "  Effects Alt+E",
                               "  Effect Preview Alt+P",
                               "  Effect Nodes Alt+N",
                               "  Effect Transforms Alt+T",
                               "  Effect Render Order Alt+R",
                               "  Node Properties Alt+S",
                               "  Effect Doctor Alt+D",
                               "Help",
                               "  3D Controls ... ",
                               "  About ... "};
    // Comparing one joined text lets a failure show the lines that differ instead of two whole
    // lists.
    EXPECT_EQ(entries.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_TRUE(TAboutForm::AboutText().startsWith("Sparkloom\n"));
    EXPECT_TRUE(TAboutForm::AboutText().contains("\nVersion: 4.2\n"));
    EXPECT_TRUE(TAboutForm::AboutText().endsWith("\n- Beams are not finished yet"));
}

TEST_F(EditorTest, FirstStartShowsTheDefaultLayoutAndExitWritesBothFiles) {
    Start();
    TMainForm& main = Main();
    const TToolWindows& w = main.Windows();
    EXPECT_EQ(main.windowTitle(), kUnsavedTitle);
    EXPECT_FALSE(main.UndoItem->isEnabled());
    EXPECT_FALSE(main.RedoItem->isEnabled());
    // The history counts the current state as well, so an untouched document has 1 and nothing to
    // undo.
    EXPECT_EQ(Editor->Store.HistoryCount(), 1u);
    EXPECT_TRUE(LayoutErrors.isEmpty());
    EXPECT_EQ(main.DockingSettings().HeaderStyle, "ThemedCaption");

    main.show();
    // The docks get their real geometry when the shown window is laid out, so the events have to
    // run before positions are compared.
    QApplication::processEvents();
    TSparkloomDockHostSite* library = Site(main, w.NodeLibrary);
    TSparkloomDockHostSite* effects = Site(main, w.Effects);
    TSparkloomDockHostSite* preview = Site(main, w.Preview);
    TSparkloomDockHostSite* properties = Site(main, w.NodeProperties);
    for (TSparkloomDockHostSite* site : {library, effects, preview, properties}) {
        ASSERT_NE(site, nullptr);
        EXPECT_TRUE(site->isVisible()) << site->objectName().toStdString();
        EXPECT_FALSE(site->isFloating());
    }
    // Node library leftmost, then effects, the preview in the middle, node properties on the right.
    EXPECT_LT(library->geometry().right(), effects->geometry().left());
    EXPECT_LT(effects->geometry().right(), preview->geometry().left());
    EXPECT_LT(preview->geometry().right(), properties->geometry().left());
    // The edges above prove the order from left to right; this one proves that the preview gets
    // more of the width than the effects list.
    EXPECT_GT(preview->width(), effects->width());

    // The files are looked for after Stop, because leaving the editor is what writes them.
    Stop();
    EXPECT_TRUE(QFile::exists(InDir(".window_layout")));
    EXPECT_TRUE(QFile::exists(InDir(".window_settings")));
}

TEST_F(EditorTest, LayoutAndSettingsComeBackAtTheNextStart) {
    Start();
    Main().show();
    TSparkloomDockHostSite* effects = Site(Main(), Main().Windows().Effects);
    effects->setFloating(true);
    Site(Main(), Main().Windows().NodeLibrary)->close();
    // This copy plays two parts: it is applied once below, and afterwards it is brought up to date
    // by hand as the expected result of the changes made through the preview and the menu.
    TDockingSettings settings = Main().DockingSettings();
    settings.HeaderStyle = "Frame";
    settings.AnimatedDocks = false;
    Main().SetDockingSettings(settings);
    // The preview's look is kept as the user leaves it.
    TPreviewOptions look = Main().Windows().Preview->Options();
    look.Grid = true;
    look.Readout = false;
    look.Background = QColor(10, 20, 30);
    look.Gizmos = false;
    look.GizmoKinds[static_cast<std::size_t>(TGizmoKind::Axes)] = false;
    look.GizmoKinds[static_cast<std::size_t>(TGizmoKind::CollideField)] = false;
    look.TintSelection = true;
    Main().Windows().Preview->ChangeOptions(look);
    // From here on the copy is not applied any more; it states what the preview's changes must
    // have turned into.
    settings.PreviewGrid = true;
    settings.PreviewReadout = false;
    // The colour is stored as hexadecimal text: 10, 20, 30 become 0a, 14, 1e.
    settings.PreviewBackground = "#0a141e";
    settings.PreviewGizmos = false;
    // Gizmo kinds are stored by name and by what is hidden, so the two flags set to false above
    // appear here and the kinds still shown do not.
    settings.PreviewHiddenGizmos = {"CollideField", "Axes"};
    settings.PreviewTintSelection = true;
    // Triggering toggles the menu entry, which starts unchecked, so one trigger turns the question
    // on.
    Main().AskBeforeDiscardingItem->trigger();
    settings.AskBeforeDiscardingChanges = true;
    // Checked before the exit as well, so that a mismatch after the restart points at writing or
    // reading the files and not at collecting the settings.
    EXPECT_EQ(Main().DockingSettings(), settings);
    Stop();

    // The second start reads the files the first one left in the same folder.
    Start();
    EXPECT_TRUE(LayoutErrors.isEmpty()) << LayoutErrors.join('\n').toStdString();
    EXPECT_TRUE(Site(Main(), Main().Windows().Effects)->isFloating());
    EXPECT_TRUE(Site(Main(), Main().Windows().NodeLibrary)->isHidden());
    EXPECT_EQ(Main().DockingSettings(), settings);
    EXPECT_EQ(Main().Windows().Preview->Options(), look);
    EXPECT_TRUE(Main().AskBeforeDiscardingItem->isChecked());
    // The style has to reach the docks too, not just the settings: "Frame" is drawn by a title bar
    // widget of the site's own.
    EXPECT_EQ(Site(Main(), Main().Windows().Preview)->HeaderStyle(), "Frame");
    EXPECT_NE(Site(Main(), Main().Windows().Preview)->titleBarWidget(), nullptr);
}

// A folder that cannot take the files (here: folders stand at their names, which stops root too)
// hands them to the user's configuration folder once, with a word to the user; the next start reads
// them from there and says nothing more.
TEST_F(EditorTest, LayoutAndSettingsMoveToTheUserFolderWhenTheStartFolderCannotTakeThem) {
    // A folder cannot be opened as a file for writing, so saving under these names fails at exit,
    // whatever rights the user has.
    ASSERT_TRUE(QDir().mkpath(InDir(".window_layout")));
    ASSERT_TRUE(QDir().mkpath(InDir(".window_settings")));
    Start();
    // The start folder is still in use at this point; the change to the other folder comes when
    // writing fails in Stop.
    EXPECT_EQ(Editor->SettingsFolder(), ".");
    TDockingSettings settings = Main().DockingSettings();
    settings.HeaderStyle = "Frame";
    Main().SetDockingSettings(settings);
    Stop();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    // The move is told as information and not as an error, since the settings are kept. The
    // message names the folder in the separators of the system, so the expected path is converted
    // likewise.
    ASSERT_EQ(Informations.size(), 1);
    EXPECT_TRUE(Informations[0].contains(QDir::toNativeSeparators(InDir("config")))) << Informations[0].toStdString();
    EXPECT_TRUE(QFileInfo(InDir("config/.window_layout")).isFile());
    EXPECT_TRUE(QFileInfo(InDir("config/.window_settings")).isFile());

    LayoutErrors.clear(); // the first start read the folders as damaged files
    Start();
    EXPECT_EQ(Editor->SettingsFolder(), InDir("config"));
    EXPECT_TRUE(LayoutErrors.isEmpty()) << LayoutErrors.join('\n').toStdString();
    EXPECT_EQ(Main().DockingSettings().HeaderStyle, "Frame");
    // This exit writes to the user folder straight away, so the count of messages stays at the 1
    // of the first exit.
    Stop();
    EXPECT_EQ(Informations.size(), 1);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(EditorTest, DockHeadersOfferTheDockingOptions) {
    Start();
    // The caller owns the returned menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(Main().CreateDockMenu());
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().back()->text(), "General docking options ...");

    TDockingSettings settings;
    settings.HeaderStyle = "Line";
    settings.AllowTabbedDocks = false;
    settings.VerticalTabs = true;
    settings.RecentFiles = {"/effects/a.ale"}; // settings the dialog does not show pass through it
    settings.PreviewGrid = true;
    TDockingOptionsDialog dialog(settings);
    EXPECT_EQ(dialog.windowTitle(), "General docking options");
    // The dialog is never shown: its settings go into the constructor and must come out equal,
    // including those it has no control for. A field lost here would be wiped whenever the user
    // confirms the dialog.
    EXPECT_EQ(dialog.Settings(), settings);
    Main().SetDockingSettings(dialog.Settings());
    // Applying has to reach two places: the dock options of the main window and the headers of the
    // sites.
    EXPECT_FALSE(Main().dockOptions().testFlag(QMainWindow::AllowTabbedDocks));
    EXPECT_EQ(Site(Main(), Main().Windows().Effects)->HeaderStyle(), "Line");
}

TEST_F(EditorTest, DamagedLayoutOrSettingsShowTheErrorBoxAndStartUpGoesOn) {
    // The damage goes from XML cut off in the middle and a wrong root element, through a window
    // state that cannot be restored, to single values that are not allowed and text that is no
    // XML. Prefix is the start of the message, which differs between the two files.
    const struct {
        const char* File;
        const char* Content;
        const char* Prefix;
    } cases[] = {
        {".window_layout", "<SparkloomLayout version=\"1\"><Panel",
         "Error loading layout from file ./.window_layout:\r"},
        {".window_layout", "<Other/>", "Error loading layout from file ./.window_layout:\r"},
        {".window_layout",
         "<SparkloomLayout version=\"1\"><Panel name=\"MainForm\" state=\"AAAA\"/></SparkloomLayout>",
         "Error loading layout from file ./.window_layout:\r"},
        {".window_settings",
         "<SparkloomDockingSettings "
         "version=\"1\"><HeaderStyle>Fancy</HeaderStyle></SparkloomDockingSettings>",
         "Error loading settings from file ./.window_settings:\r"},
        {".window_settings",
         "<SparkloomDockingSettings "
         "version=\"1\"><PreviewBackground>blue</PreviewBackground></SparkloomDockingSettings>",
         "Error loading settings from file ./.window_settings:\r"},
        {".window_settings", "not xml at all", "Error loading settings from file ./.window_settings:\r"},
    };
    for (const auto& c : cases) {
        // Stop wrote both files at the end of the previous round, so they are removed first; that
        // leaves the damaged file of this case as the one possible cause of an error.
        QFile::remove(InDir(".window_layout"));
        QFile::remove(InDir(".window_settings"));
        WriteText(InDir(c.File), c.Content);
        // The list collects over several starts, so it is emptied for the count of 1 below to mean
        // this start.
        LayoutErrors.clear();
        Start();
        ASSERT_EQ(LayoutErrors.size(), 1) << c.Content;
        EXPECT_TRUE(LayoutErrors[0].startsWith(c.Prefix)) << LayoutErrors[0].toStdString();
        EXPECT_GT(LayoutErrors[0].size(), qsizetype(std::strlen(c.Prefix))) << "the reason follows";
        EXPECT_EQ(Main().windowTitle(), kUnsavedTitle);
        // The default style shows that a refused value such as "Fancy" did not get into the
        // settings.
        EXPECT_EQ(Main().DockingSettings().HeaderStyle, "ThemedCaption");
        Stop();
    }
}

// One bad value costs only its own setting: it is named, takes its default, and the recent files,
// texture libraries and colours beside it are kept and written back at exit.
// A small screen (or a large scale factor: 1600x1000 pixels at scale 2 leave 800x500) holds the
// whole window, the preview can be made narrow, and every property row fits the default column
// without sideways scrolling, so the "..." buttons and the "Infinite" boxes stay in sight.
TEST_F(EditorTest, TheWindowFitsASmallScreenAndPropertyRowsTheDefaultColumn) {
    Start();
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LE(Main().width(), screen.width());
    EXPECT_LE(Main().height(), screen.height());
    // 800 is the width left in the example above, 1600 pixels at scale 2. The minimum hint is what
    // counts, because a window cannot be laid out narrower than it.
    EXPECT_LE(Main().minimumSizeHint().width(), 800);
    EXPECT_LE(Main().Windows().Preview->minimumSizeHint().width(), 520);
    TEffectLibrary doc;
    for (const char* type : {"FxBasicAppearance", "FxConeEmitter", "FLBeamAppearance", "FxRadialField"})
        doc.Nodes.push_back(CreateNode(type));
    Editor->Store.Reset(std::move(doc));
    // The index is the place in the list above, since Reset takes the nodes over in that order;
    // the trace names the window whose rows are too wide.
    for (int i = 0; i < 4; ++i) {
        TNodePropertiesForm* window = OpenNodeProperties(Editor->Store, *Main().Windows().NodeProperties, i);
        SCOPED_TRACE(window->windowTitle().toStdString());
        // The column the default layout gives the properties, less a vertical scroll bar.
        EXPECT_LE(window->ScrollBox->widget()->minimumSizeHint().width(), 430 - 20);
    }
}

// A long name, cut off in a narrow window, is whole in its tool tip; the problems of a file with a
// long path wrap, scroll and can be copied.
TEST_F(EditorTest, ToolTipsGiveWholeNamesAndTheProblemsDialogWrapsAndCopies) {
    Start();
    const std::string name(120, 'n');
    TEffectLibrary doc;
    doc.Nodes.push_back(CreateNode("FxConeEmitter"));
    doc.Nodes[0]->Basic.Name = name;
    doc.Effects.emplace_back().Name = "fx_" + name;
    Editor->Store.Reset(std::move(doc));
    QTreeWidget* library = Main().Windows().NodeLibrary->NodeLibraryTree();
    // An exact match proves that the item's text is the whole name and just its display is cut.
    // The search is recursive because nodes lie below the top level.
    const auto found = library->findItems(ToQString(name), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    // A node's tip may go on after the name, so just its beginning is compared; the tip of an
    // effect is the name and nothing else.
    EXPECT_TRUE(found[0]->toolTip(0).startsWith(ToQString(name))) << found[0]->toolTip(0).toStdString();
    QListWidget* effects = Main().Windows().Effects->EffectsList();
    ASSERT_EQ(effects->count(), 1);
    EXPECT_EQ(effects->item(0)->toolTip(), ToQString("fx_" + name));

    const QString path = "/a/folder/with/a/long/path/" + QString(200, 'p') + "/effect.ale";
    // The message of 300 letters and the 200 letters in the path offer no blank to break at, which
    // is the hardest case for wrapping.
    TLoadIssues issues{{TIssueSeverity::Warning, std::string(300, 'w'), "AlchemyNodeLibrary", 630}};
    TLoadProblemsDialog dialog(path, issues);
    auto* list = dialog.findChild<QPlainTextEdit*>("LoadProblemsList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // A label that asked for the full width of the path would force the dialog wider than it is.
    EXPECT_LE(dialog.findChild<QLabel*>("LoadProblemsLabel")->minimumSizeHint().width(), dialog.width());
    dialog.findChild<QPushButton*>("CopyProblemsButton")->click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(path));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QString(300, 'w')));
}

TEST_F(EditorTest, ABadSettingIsNamedAndTheOthersAreKept) {
    // Three values are bad: "yes" for the grid, "Fancy" for the header and the gizmo "Sparkles".
    // The background and the recent files beside them are good and must come through.
    WriteText(InDir(".window_settings"),
              "<SparkloomDockingSettings version=\"1\"><PreviewGrid>yes</PreviewGrid>"
              "<PreviewBackground>#0a141e</PreviewBackground><HeaderStyle>Fancy</HeaderStyle>"
              "<PreviewHiddenGizmos>Axes,Sparkles</PreviewHiddenGizmos>"
              "<RecentFile>/effects/a.ale</RecentFile><RecentFile>/effects/b.ale</RecentFile>"
              "<TextureLibrary>/textures/gone.txm</TextureLibrary></SparkloomDockingSettings>");
    Start();
    // Reading goes on after the first bad value, and the findings are gathered in one message, so
    // the user sees one box for the three of them.
    ASSERT_EQ(LayoutErrors.size(), 1);
    EXPECT_TRUE(LayoutErrors[0].contains("PreviewGrid is \"yes\"")) << LayoutErrors[0].toStdString();
    EXPECT_TRUE(LayoutErrors[0].contains("HeaderStyle")) << LayoutErrors[0].toStdString();
    EXPECT_TRUE(LayoutErrors[0].contains("\"Sparkles\", an unknown kind of gizmo")) << LayoutErrors[0].toStdString();
    const TDockingSettings read = Main().DockingSettings();
    // The default is taken from a new settings object, so this check holds if the default changes.
    EXPECT_EQ(read.PreviewGrid, TDockingSettings{}.PreviewGrid);
    // One unknown name costs the whole list: "Axes" is a known kind, yet it is dropped together
    // with "Sparkles".
    EXPECT_TRUE(read.PreviewHiddenGizmos.isEmpty());
    EXPECT_EQ(read.PreviewBackground, "#0a141e");
    EXPECT_EQ(read.RecentFiles, (QStringList{"/effects/a.ale", "/effects/b.ale"}));
    // The exit writes the defaults in place of the bad values, which is why the next start has
    // nothing to complain about.
    Stop();
    LayoutErrors.clear();
    Errors.clear();
    Start();
    EXPECT_TRUE(LayoutErrors.isEmpty()) << LayoutErrors.join('\n').toStdString();
    EXPECT_EQ(Main().DockingSettings().PreviewBackground, "#0a141e");
    EXPECT_EQ(Main().DockingSettings().RecentFiles, (QStringList{"/effects/a.ale", "/effects/b.ale"}));
}

TEST_F(EditorTest, CorpusFileOpensIntoBothWindowsWithItsProblemsListed) {
    if (!std::filesystem::exists(CorpusDir())) GTEST_SKIP() << "no corpus";
    Start();
    // The fixture gives OpenAnswer as the choice made in the file dialog, so the menu command runs
    // its full course without a window waiting for the user.
    OpenAnswer = CorpusFile("gf_battledust__008eaaa0.ale");
    Main().OpenItem->trigger();
    const TEffectLibrary& doc = Editor->Store.Document;
    ASSERT_FALSE(doc.Nodes.empty());
    EXPECT_EQ(Main().windowTitle(), "Sparkloom (Version 4.2) - gf_battledust__008eaaa0.ale[*]");
    EXPECT_EQ(Main().FileName, OpenAnswer);
    // The tree groups the nodes below its top level items, so the children are counted, one for
    // each node of the document.
    EXPECT_EQ(NodeItemCount(Main().Windows().NodeLibrary->NodeLibraryTree()),
              static_cast<int>(doc.Nodes.size()));
    EXPECT_EQ(Main().Windows().Effects->EffectsList()->count(), static_cast<int>(doc.Effects.size()));
    ASSERT_EQ(Problems.size(), 1u) << "the unknown properties of this file are listed once";
    EXPECT_FALSE(Problems[0].empty());
    // Opening starts a new history, so undo cannot lead back into the document that was open
    // before.
    EXPECT_EQ(Editor->Store.HistoryCount(), 1u);

    Problems.clear();
    // OpenFile takes the path directly and returns whether the file was loaded, without going
    // through the dialog.
    ASSERT_TRUE(Main().OpenFile(CorpusFile("br_missile01__a8b2f34d.ale")));
    EXPECT_TRUE(Problems.empty()) << "a clean file opens without the problems dialog";
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(EditorTest, FailedOpenChangesNothing) {
    Start();
    // One change before the save and one after it give three states in the history and unsaved
    // work on top of a named file, so there is something to lose in each respect checked below.
    Main().Windows().NodeLibrary->AddNode("FxConeEmitter");
    ASSERT_TRUE(Main().SaveToFile(InDir("mine.ale")));
    Main().Windows().NodeLibrary->AddNode("FxGravityField");
    // The JSON text holds the content of the document, so comparing two strings compares two
    // documents.
    const std::string before = DocumentToJson(Editor->Store.Document);
    const QString title = Main().windowTitle();

    WriteText(InDir("broken.ale"), "UTF \x01\x01 this is not a whole file");
    // The two ways to fail differ: the first file can be read but its content is broken, the
    // second does not exist. Either way the message must name the file.
    for (const QString& bad : {InDir("broken.ale"), InDir("missing.ale")}) {
        Errors.clear();
        OpenAnswer = bad;
        Main().OpenItem->trigger();
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].contains(QFileInfo(bad).fileName())) << Errors[0].toStdString();
        // These checks hold just if the file is loaded completely before the open document is
        // replaced; loading straight into the store would fail them.
        EXPECT_EQ(DocumentToJson(Editor->Store.Document), before);
        EXPECT_EQ(Editor->Store.HistoryCount(), 3u);
        EXPECT_EQ(Main().FileName, InDir("mine.ale"));
        EXPECT_EQ(Main().windowTitle(), title);
    }
    // An empty name is how a cancelled dialog looks to the command.
    OpenAnswer.clear(); // cancelled
    Main().OpenItem->trigger();
    EXPECT_EQ(Editor->Store.HistoryCount(), 3u);
}

TEST_F(EditorTest, SaveOfANewDocumentAsksForANameAndReopensTheSame) {
    if (!std::filesystem::exists(CorpusDir())) GTEST_SKIP() << "no corpus";
    Start();
    // A document without a name makes Save ask for one, so cancelling here must leave it unnamed.
    SaveAnswer.clear(); // cancelled: nothing changes
    Main().SaveItem->trigger();
    EXPECT_TRUE(Main().FileName.isEmpty());
    EXPECT_EQ(Main().windowTitle(), kUnsavedTitle);

    ASSERT_TRUE(Main().OpenFile(CorpusFile("gf_capital_explode_blue__4556d370.ale")));
    Main().Windows().NodeLibrary->AddNode("FxSphereEmitter");
    const std::string edited = DocumentToJson(Editor->Store.Document);
    // Asking before discarding is off by default, so New drops the added node without a question.
    Main().NewItemClick();
    EXPECT_TRUE(Main().FileName.isEmpty());
    // The same two steps as before lead to the same document, so the JSON taken the first time can
    // be compared with the copy that is saved now.
    ASSERT_TRUE(Main().OpenFile(CorpusFile("gf_capital_explode_blue__4556d370.ale")));
    Main().Windows().NodeLibrary->AddNode("FxSphereEmitter");

    SaveAnswer = InDir("copy.ale");
    Main().SaveAsItem->trigger();
    EXPECT_EQ(Main().FileName, SaveAnswer);
    EXPECT_EQ(Main().windowTitle(), "Sparkloom (Version 4.2) - copy.ale[*]");
    // The two states are the opened file and the added node; undo must still work across a save.
    EXPECT_EQ(Editor->Store.HistoryCount(), 2u) << "saving does not touch the history";
    Main().NewItemClick();
    ASSERT_TRUE(Main().OpenFile(SaveAnswer));
    // The copy is read back from disk after New emptied the editor, so equality here covers
    // writing and reading together.
    EXPECT_EQ(DocumentToJson(Editor->Store.Document), edited);
}

TEST_F(EditorTest, FailedSaveKeepsFileNameTitleAndTheOldFile) {
    Start();
    Main().Windows().NodeLibrary->AddNode("FxConeEmitter");
    ASSERT_TRUE(Main().SaveToFile(InDir("kept.ale")));
    const QString title = Main().windowTitle();
    // The folders do not exist, so the file cannot be created. The name and title must change
    // after a successful write and not before, or they would point at a file that is not there.
    SaveAnswer = InDir("no/such/folder/x.ale");
    Main().SaveAsItem->trigger();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains("x.ale")) << Errors[0].toStdString();
    EXPECT_EQ(Main().FileName, InDir("kept.ale"));
    EXPECT_EQ(Main().windowTitle(), title);

    // A value the format cannot hold fails before the old file is touched.
    Editor->Store.Document.Nodes[0]->Basic.Name = std::string(70000, 'n');
    // The document already has a name, so Save goes to kept.ale without asking, and the failure
    // would hit the good file if it were opened for writing too early.
    Main().SaveItem->trigger();
    ASSERT_EQ(Errors.size(), 2);
    TEffectLibrary reread;
    // Reading from disk and not from the store shows what the file holds: the name AddNode gave
    // the node, not the long one that is still in memory.
    ASSERT_TRUE(LoadALE(ToPath(InDir("kept.ale")), reread).Ok);
    EXPECT_EQ(reread.Nodes[0]->Name(), "New Cone Emitter");
}

TEST_F(EditorTest, UndoAndRedoFollowTheHistoryAndNewClearsIt) {
    Start();
    TNodeLibraryForm& library = *Main().Windows().NodeLibrary;
    library.AddNode("FxConeEmitter");
    library.AddNode("FxCubeEmitter");
    EXPECT_TRUE(Main().UndoItem->isEnabled());
    EXPECT_FALSE(Main().RedoItem->isEnabled());
    // There are three states: empty, one node, two nodes. Undo goes back to the one with a single
    // node, and redo returns to two.
    Main().UndoItem->trigger();
    EXPECT_EQ(Editor->Store.Document.Nodes.size(), 1u);
    EXPECT_TRUE(Main().RedoItem->isEnabled());
    Main().RedoItem->trigger();
    EXPECT_EQ(Editor->Store.Document.Nodes.size(), 2u);
    Main().NewItem->trigger();
    EXPECT_TRUE(Editor->Store.Document.Nodes.empty());
    EXPECT_FALSE(Main().UndoItem->isEnabled());
    EXPECT_FALSE(Main().RedoItem->isEnabled());
    // New leaves the empty document as the sole state, so the deleted nodes cannot be brought back
    // by undo or redo.
    EXPECT_EQ(Editor->Store.HistoryCount(), 1u);
}

TEST_F(EditorTest, ATextureLibrarySelectedTwiceIsIndexedOnce) {
    if (!std::filesystem::exists(CorpusDir())) GTEST_SKIP() << "no corpus";
    Start();
    const QString txm = QString::fromStdString((CorpusDir() / "txm" / "smoke-high__d8545637.txm").string());
    TextureAnswer = {txm};
    // The command runs twice with the same answer; the second run must find the file already in
    // the index.
    Main().SelectTexturesItem->trigger();
    Main().SelectTexturesItem->trigger();
    // The preview keeps its own count of libraries, apart from the index: it stands at 2 while the
    // index holds one file, so the two numbers cannot be used for each other.
    EXPECT_EQ(Main().Windows().Preview->Simulation().Textures().LibraryCount(), 2u);
    ASSERT_EQ(Editor->TextureIndex.Files().size(), 1u);
    EXPECT_FALSE(Editor->TextureIndex.Files()[0].Textures.empty());
    // Textures are not part of the document, so selecting them adds no step to undo.
    EXPECT_EQ(Editor->Store.HistoryCount(), 1u);

    TextureAnswer = {InDir("none.txm")};
    Main().SelectTexturesItem->trigger();
    EXPECT_EQ(Errors.size(), 1);
    // The failed file is not added, and the one indexed before stays.
    EXPECT_EQ(Editor->TextureIndex.Files().size(), 1u);

    // A container without a texture library is read, but names no textures: the user hears why.
    TUTFFile empty;
    // Read from the inside out: a node "\" under the root, a node "Other" below it, and four bytes
    // as its data. The file is a valid container, so it fails for its content and not for its
    // format.
    empty.SetData(empty.AddChild(empty.AddChild(empty.Root(), "\\"), "Other"), {1, 2, 3, 4});
    empty.SaveToFile(ToPath(InDir("empty.txm")));
    TextureAnswer = {InDir("empty.txm")};
    Main().SelectTexturesItem->trigger();
    // Errors still holds the message about none.txm, so the new one is the second.
    ASSERT_EQ(Errors.size(), 2);
    EXPECT_TRUE(Errors[1].contains("empty.txm")) << Errors[1].toStdString();
}

// Names with characters of no single code page (Windows takes them only as UTF-16) are opened, saved,
// reopened and indexed like any other.
TEST_F(EditorTest, FileNamesOfAnyCharactersOpenSaveAndIndex) {
    // The name mixes accented Latin letters, a blank and a Chinese character; no single old code
    // page holds them together. The escapes keep the source itself plain ASCII.
    const QString folder = QDir(FromPath(Dir.Path)).filePath(QString::fromUtf8("\u00fcn\u00ef \u708e"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString examples = QString::fromStdString(SPARKLOOM_EXAMPLES_DIR);
    const QString txm = folder + QString::fromUtf8("/tex \u708e.txm");
    // The texture file gets such a name too and lies in such a folder, so both parts of the path
    // are put to the test.
    ASSERT_TRUE(QFile::copy(examples + "/sparkloom_examples.txm", txm));
    Start();
    ASSERT_TRUE(Main().OpenFile(examples + "/fountain.ale"));
    const std::string opened = DocumentToJson(Editor->Store.Document);
    SaveAnswer = folder + QString::fromUtf8("/\u708e.ale");
    Main().SaveAsItem->trigger();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    EXPECT_EQ(Main().FileName, SaveAnswer);
    // The editor is emptied in between, so the comparison below cannot succeed on the document
    // that was still open.
    Main().NewItemClick();
    ASSERT_TRUE(Main().OpenFile(SaveAnswer));
    EXPECT_EQ(DocumentToJson(Editor->Store.Document), opened);

    TextureAnswer = {txm};
    Main().SelectTexturesItem->trigger();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    ASSERT_EQ(Editor->TextureIndex.Files().size(), 1u);
    EXPECT_FALSE(Editor->TextureIndex.Files()[0].Textures.empty());
}

TEST_F(EditorTest, ViewMenuShowsClosedWindowsAndHelpWindowsOpen) {
    Start();
    Main().show();
    TSparkloomDockHostSite* effects = Site(Main(), Main().Windows().Effects);
    // Closing hides the site and does not delete it, so the pointer stays good for the checks that
    // follow.
    effects->close();
    EXPECT_TRUE(effects->isHidden());
    // ViewItems pairs each menu action with its form; the entry is found by its text, as a user
    // would pick it.
    for (const auto& [action, form] : Main().ViewItems)
        if (action->text() == "Effects") action->trigger();
    EXPECT_TRUE(effects->isVisible());
    std::vector<QString> shownCaptions;
    for (const auto& [action, form] : Main().ViewItems)
        if (action->isVisible()) shownCaptions.push_back(action->text());
    // The order counts as well: it is the order of the entries in the View menu.
    EXPECT_EQ(shownCaptions, (std::vector<QString>{"Node Library", "Effects", "Effect Preview", "Effect Nodes",
                                                   "Effect Transforms", "Effect Render Order", "Node Properties",
                                                   "Effect Doctor"}));
    // The render order window is not part of the default layout; its entry brings it up.
    TSparkloomDockHostSite* renderOrder = Site(Main(), Main().Windows().RenderOrder);
    EXPECT_TRUE(renderOrder->isHidden());
    for (const auto& [action, form] : Main().ViewItems)
        if (action->text() == "Effect Render Order") action->trigger();
    EXPECT_TRUE(renderOrder->isVisible());
    // Bringing up the render order window must not close the node linking and transform windows.
    EXPECT_FALSE(Site(Main(), Main().Windows().NodeLinking)->isHidden());
    EXPECT_FALSE(Site(Main(), Main().Windows().Transforms)->isHidden());

    Main().AboutItem->trigger();
    EXPECT_TRUE(Main().Windows().About->isVisible());
    Main().Controls3DItem->trigger();
    EXPECT_TRUE(static_cast<QWidget*>(Main().Windows().Controls3D)->isVisible());
}

TEST_F(EditorTest, MovingASiteTellsItAndItsNestedSitesOutermostFirst) {
    Start();
    Main().show();
    TNodePropertiesContainerForm& container = *Main().Windows().NodeProperties;
    auto* innerForm = new QWidget;
    // A site is named after its form with "Site" added, so the name has to be set before docking
    // for "InnerSite" to appear in the log.
    innerForm->setObjectName("Inner");
    auto* inner = container.DockWindow(innerForm);
    TSparkloomDockHostSite* outer = Site(Main(), &container);
    QStringList events;
    // Builds a callback that logs which site was told and, in brackets, which one moved. The
    // pointers are copied, but the log is held by reference and has to outlive the calls.
    auto record = [&](const char* what, TSparkloomDockHostSite* self) {
        return [&events, what, self](TSparkloomDockHostSite* moved) {
            events << QString("%1 %2 (%3)").arg(what, self->objectName(), moved->objectName());
        };
    };
    outer->OnBeforeParentChange = record("before", outer);
    outer->OnAfterParentChange = record("after", outer);
    inner->OnBeforeParentChange = record("before", inner);
    inner->OnAfterParentChange = record("after", inner);
    // Only the outer site is moved, so its name stands in brackets in all four lines. Both sites
    // hear "before" ahead of the move and both hear "after" once it is done, the outer one first
    // each time.
    outer->setFloating(true);
    EXPECT_EQ(events.join('\n').toStdString(),
              QStringList({"before NodePropertiesContainerFormSite (NodePropertiesContainerFormSite)",
                           "before InnerSite (NodePropertiesContainerFormSite)",
                           "after NodePropertiesContainerFormSite (NodePropertiesContainerFormSite)",
                           "after InnerSite (NodePropertiesContainerFormSite)"})
                  .join('\n')
                  .toStdString());

    // The preview keeps playing (or staying paused) across its own moves.
    TPreviewForm& preview = *Main().Windows().Preview;
    // Playing is set explicitly, so the check after the move does not depend on the state the
    // preview starts in.
    preview.Simulation().SetPaused(false);
    Site(Main(), &preview)->setFloating(true);
    EXPECT_FALSE(preview.Simulation().IsPaused());

    events.clear();
    // The outer callbacks are taken away, so closing the docked windows no longer reports through
    // them.
    outer->OnBeforeParentChange = outer->OnAfterParentChange = nullptr;
    container.CloseAllNodeProperties();
    EXPECT_EQ(container.DockedWindowCount(), 0);
}

} // namespace
} // namespace sparkloom::test
