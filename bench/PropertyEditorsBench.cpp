// Building, loading and reloading the property editors of the corpus node that needs the most
// editor rows, on Qt's offscreen platform, beside building the same number of plain widgets.
// With --show FILE.ale [NODE] it shows that node's editors in a window instead, each commit
// loaded back as the property windows do, for looking at the editors as a user does.

#include "ALEFile.h"
#include "AnimationEditors.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <variant>

using namespace sparkloom;

namespace {

/// An editor for every property of a node, chosen by the property's value type.
class TNodeEditors {
public:
    // Each property slot holds a typed pointer to a field of the node, and the pointer's type
    // picks the Add overload that makes the editor. The editors keep these pointers, so the node
    // must outlive them and its fields must stay where they are.
    TNodeEditors(QWidget* owner, TFxNode& node) {
        for (const TPropertySlot& slot : node.Properties()) {
            const QString caption = QString::fromUtf8(slot.Info->Name);
            // The visit is compiled for every type the slot can hold, so a new property type needs
            // its own Add overload before this builds.
            std::visit([&](auto* field) { Add(owner, caption, slot, field); }, slot.Field);
        }
    }
    /// Loads every editor from the node's current values.
    void Load() {
        for (auto& load : loads_) load();
    }

private:
    // Ties one editor to one field in both directions: a stored closure copies field to editor for
    // Load, and the commit callback copies editor to field. Both hold raw pointers, so they may
    // run only while the editor and the node exist.
    template <class TEditor, class TValue> void Bind(TEditor* editor, TValue* field) {
        loads_.push_back([editor, field] { editor->SetValue(*field); });
        editor->OnEditingDone = [editor, field](TEditableWinControl*) {
            *field = editor->GetInputValue();
            editor->SetValue(*field);
        };
    }
    void Add(QWidget* o, const QString& c, const TPropertySlot&, bool* f) { Bind(new TBooleanEdit(o, c), f); }
    void Add(QWidget* o, const QString& c, const TPropertySlot&, std::int32_t* f) {
        Bind(new TIntegerEdit(o, c), f);
    }
    void Add(QWidget* o, const QString& c, const TPropertySlot& slot, float* f) {
        // Lifespan is a float like the others, so its type cannot select the editor; the
        // property's id does.
        if (slot.Info->Id == prop::Node_Lifespan.Id)
            Bind(new TFloatEditInfinite(o, c), f);
        else
            Bind(new TFloatEdit(o, c), f);
    }
    void Add(QWidget* o, const QString& c, const TPropertySlot&, std::string* f) {
        Bind(new TStringEdit(o, c), f);
    }
    void Add(QWidget* o, const QString& c, const TPropertySlot&, TIntegerPair* f) {
        Bind(new TBlendModeEdit(o, c), f);
    }
    void Add(QWidget* o, const QString& c, const TPropertySlot&, TTransformAnimation* f) {
        Bind(new TTransformAnimationEdit(o, c), f);
    }
    void Add(QWidget* o, const QString& c, const TPropertySlot&, TFloatAnimation* f) {
        Bind(new TFloatAnimationEdit(o, c), f);
    }
    void Add(QWidget* o, const QString& c, const TPropertySlot&, TColorAnimation* f) {
        Bind(new TColorAnimationEdit(o, c), f);
    }
    void Add(QWidget* o, const QString& c, const TPropertySlot&, TCurveAnimation* f) {
        Bind(new TCurveAnimationEdit(o, c), f);
    }

    // One closure per property, in the order of the node's properties. Each has its editor and
    // value types bound in, which lets Load treat them all alike.
    std::vector<std::function<void()>> loads_;
};

/// A window with a scrolled column, as the property windows hold their editors.
struct TEditorWindow {
    TEditorWindow() {
        window.setWidgetResizable(true);
        // The scroll area takes ownership of the column, so destroying the window also deletes the
        // column and the widgets parented to it.
        window.setWidget(column);
        window.resize(700, 900);
    }
    QScrollArea window;
    QWidget* column = new QWidget;
};

// Estimates rows from the animation data without building any widget. A curve counts one row, plus
// one per key and one per point: two keys with three points and none give 1 + 4 + 1 = 6. Each
// property adds one row of its own, and a float or color key adds two plus its values, so one key
// with three values makes 1 + 2 + 3 = 6. Other properties stay at one.
int EditorRows(TFxNode& node) {
    auto curveRows = [](const TCurveAnimation& c) {
        int rows = 1;
        for (const auto& key : c.Keys) rows += 1 + static_cast<int>(key.Points.size());
        return rows;
    };
    int rows = 0;
    for (const TPropertySlot& slot : node.Properties()) {
        rows += 1;
        if (auto* t = std::get_if<TTransformAnimation*>(&slot.Field))
            for (const auto& c : (*t)->Components) rows += curveRows(c);
        else if (auto* c = std::get_if<TCurveAnimation*>(&slot.Field))
            rows += curveRows(**c);
        else if (auto* f = std::get_if<TFloatAnimation*>(&slot.Field))
            for (const auto& key : (*f)->Keys) rows += 2 + static_cast<int>(key.Values.size());
        else if (auto* k = std::get_if<TColorAnimation*>(&slot.Field))
            for (const auto& key : (*k)->Keys) rows += 2 + static_cast<int>(key.Values.size());
    }
    return rows;
}

/// The corpus node needing the most editor rows.
struct TLargestNode {
    // Files that fail to load are skipped, and a folder that cannot be opened yields no entries,
    // so node stays null when nothing was found. On a tie the first node met is kept.
    TLargestNode() {
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(SPARKLOOM_CORPUS_DIR) / "ale", ec)) {
            auto doc = std::make_unique<TEffectLibrary>();
            if (!LoadALE(entry.path(), *doc).Ok) continue;
            for (auto& n : doc->Nodes)
                if (int r = EditorRows(*n); r > rows) {
                    rows = r;
                    // Cloned because the document that owns the node is destroyed at the end of
                    // this pass.
                    node = n->Clone();
                    name = n->Name() + " in " + entry.path().filename().string();
                }
        }
    }
    std::unique_ptr<TFxNode> node;
    std::string name;
    int rows = 0;
};

// The corpus is scanned on the first call only. The benchmarks call this before their timed loops,
// so the scan is not part of their figures.
TLargestNode& Largest() {
    static TLargestNode largest;
    return largest;
}

void BM_PropertyEditorsBuildAndLoad(benchmark::State& state) {
    TFxNode* node = Largest().node.get();
    if (node == nullptr) return state.SkipWithError("no corpus");
    int widgets = 0;
    for (auto _ : state) {
        // The window is declared before the editors and both live inside the loop, so tearing down
        // the widgets is timed along with building them.
        TEditorWindow w;
        TNodeEditors editors(w.column, *node);
        editors.Load();
        w.window.show();
        // Handles the events that showing the window has queued, so that work falls inside the
        // measured pass.
        QApplication::processEvents();
        widgets = static_cast<int>(w.column->findChildren<QWidget*>().size());
    }
    state.SetLabel(Largest().name + ", " + std::to_string(Largest().rows) + " rows, " +
                   std::to_string(widgets) + " widgets");
    state.counters["widgets"] = widgets;
}

// The window is built once outside the loop; only loading unchanged values into existing editors,
// and the events that follow, are timed.
void BM_PropertyEditorsReload(benchmark::State& state) {
    TFxNode* node = Largest().node.get();
    if (node == nullptr) return state.SkipWithError("no corpus");
    TEditorWindow w;
    TNodeEditors editors(w.column, *node);
    editors.Load();
    w.window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        editors.Load();
        QApplication::processEvents();
    }
}

// A reload after a clone or a delete: one key more, then one less, of the transform's first curve.
void BM_PropertyEditorsReloadChangedShape(benchmark::State& state) {
    TFxNode* source = Largest().node.get();
    if (source == nullptr) return state.SkipWithError("no corpus");
    // The loop changes the keys, so it works on a clone and leaves the node shared by the other
    // benchmarks as it was.
    std::unique_ptr<TFxNode> node = source->Clone();
    TEditorWindow w;
    TNodeEditors editors(w.column, *node);
    editors.Load();
    w.window.show();
    QApplication::processEvents();
    auto& keys = node->Basic.Transform.Components[0].Keys;
    const auto original = keys;
    bool grown = false;
    for (auto _ : state) {
        // Starting from the original each time keeps the curve from growing without end. With two
        // original keys the passes load 3, 2, 3, 2 and so on, so every reload meets a different
        // key count from the one before.
        keys = original;
        if (!grown) keys.push_back(keys.back());
        grown = !grown;
        editors.Load();
        QApplication::processEvents();
    }
}

// The floor: as many plain spin boxes as the editors hold widgets, built in a column and shown.
void BM_PlainWidgetsBuild(benchmark::State& state) {
    TFxNode* node = Largest().node.get();
    if (node == nullptr) return state.SkipWithError("no corpus");
    int widgets = 0;
    {
        // Built once only to count the widgets, and destroyed at the end of this block before
        // timing starts.
        TEditorWindow w;
        TNodeEditors editors(w.column, *node);
        editors.Load();
        widgets = static_cast<int>(w.column->findChildren<QWidget*>().size());
    }
    for (auto _ : state) {
        TEditorWindow w;
        auto* column = new QVBoxLayout(w.column);
        for (int i = 0; i < widgets; ++i) column->addWidget(new QDoubleSpinBox(w.column));
        w.window.show();
        QApplication::processEvents();
    }
    state.counters["widgets"] = widgets;
}

BENCHMARK(BM_PropertyEditorsBuildAndLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWidgetsBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyEditorsReload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyEditorsReloadChangedShape)->Unit(benchmark::kMillisecond);

// Edits made in the window change the loaded document in memory only; nothing here writes it back
// to the file. The document is declared before the window and the editors, so it outlives both.
int Show(QApplication& app, const char* file, const char* nodeName) {
    TEffectLibrary doc;
    const TALELoadResult result = LoadALE(file, doc);
    if (!result.Ok) {
        std::cerr << result.Error << '\n';
        return 1;
    }
    TFxNode* node = nullptr;
    // Without a name this keeps the node with the most rows, the first one on a tie. With a name
    // there is no early exit, so the last node of that name is shown.
    for (auto& n : doc.Nodes)
        if (nodeName == nullptr ? (node == nullptr || EditorRows(*n) > EditorRows(*node))
                                : n->Name() == nodeName)
            node = n.get();
    if (node == nullptr) {
        std::cerr << "no node " << (nodeName ? nodeName : "") << " in " << file << '\n';
        return 1;
    }
    TEditorWindow w;
    w.window.setWindowTitle(QString::fromStdString(node->Name()));
    TNodeEditors editors(w.column, *node);
    editors.Load();
    w.window.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    const bool show = argc >= 3 && std::string(argv[1]) == "--show";
    // Qt picks its platform when the application object is constructed, so this has to come first.
    // A platform already set in the environment is kept, and show mode uses the normal one so that
    // the window can be seen.
    if (!show && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (show) return Show(app, argv[2], argc >= 4 ? argv[3] : nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
