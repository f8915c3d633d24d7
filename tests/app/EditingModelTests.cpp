// Long random sequences of every edit on real documents, valid and invalid arguments alike (instances
// of another effect, of no effect): after every step the document must be whole (each instance in its
// family's list with a node of the document, ids unique per effect, links inside the effect, a tree
// without cycles that reaches every instance once) and read back from its own bytes unchanged; at the
// end, undo to the start and redo to the end must give back exactly the documents seen. A failure
// prints the shortest sequence found that still fails. SPARKLOOM_EDIT_STEPS and SPARKLOOM_EDIT_SEED
// make long runs (scripts/fuzz.sh).
#include "ALEFile.h"
#include "ALEStore.h"
#include "EffectEditing.h"
#include "Fixtures.h"
#include "JsonInterchange.h"
#include "NodeEditing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

using namespace sparkloom;

namespace {

namespace fs = std::filesystem;

enum class TOp {
    LinkExisting, LinkDropped, LinkAppearance, ReleaseAppearance, AddLinked, AddNodesAt, RemoveShown,
    AttachToRoot, DetachEntirely, MoveInTree, MoveAppearances, CloseIdGaps, AddNode, DuplicateNodes,
    DeleteNodes, ScaleNode, Undo, Redo, Count
};
const char* const kOpNames[] = {"LinkExisting",   "LinkDropped",     "LinkAppearance", "ReleaseAppearance",
                                "AddLinked",      "AddNodesAt",      "RemoveShown",    "AttachToRoot",
                                "DetachEntirely", "MoveInTree",      "MoveAppearances", "CloseIdGaps",
                                "AddNode",        "DuplicateNodes",  "DeleteNodes",    "ScaleNode",
                                "Undo",           "Redo"};

/// One step, by numbers only: what they pick is read against the document as it is when the step
/// runs, so that a sequence with steps left out still means something.
struct TStep {
    TOp Op = TOp::Undo;
    unsigned Effect = 0, Other = 0; // the effect edited; the effect a foreign argument comes from
    unsigned A = 0, B = 0, C = 0;   // instance, instance, node (modulo their counts; 0 may mean none)
    bool ForeignA = false, ForeignB = false;

    std::string Text() const {
        std::ostringstream out;
        out << kOpNames[static_cast<int>(Op)] << " effect " << Effect << " a " << A << (ForeignA ? "*" : "")
            << " b " << B << (ForeignB ? "*" : "") << " c " << C << " other " << Other;
        return out.str();
    }
};

TStep RandomStep(std::mt19937& random) {
    std::uniform_int_distribution<unsigned> any(0, 1 << 20);
    TStep s;
    s.Op = static_cast<TOp>(any(random) % static_cast<unsigned>(TOp::Count));
    s.Effect = any(random);
    s.Other = any(random);
    s.A = any(random);
    s.B = any(random);
    s.C = any(random);
    s.ForeignA = any(random) % 8 == 0;
    s.ForeignB = any(random) % 8 == 0;
    return s;
}

/// What is wrong with the document, or nothing.
std::optional<std::string> Fault(const TEffectLibrary& doc) {
    std::unordered_set<const TFxNode*> nodes;
    for (const auto& node : doc.Nodes) nodes.insert(node.get());
    for (const TEffect& effect : doc.Effects) {
        const std::string where = "effect \"" + effect.Name + "\": ";
        const std::vector<TNodeListData*> all = effect.AllInstances();
        const std::unordered_set<const TNodeListData*> own(all.begin(), all.end());
        std::unordered_set<std::int32_t> ids;
        for (const TNodeListData* i : all) {
            if (!ids.insert(i->Id).second) return where + "id " + std::to_string(i->Id) + " twice";
            if (i->Node != nullptr && nodes.count(i->Node) == 0)
                return where + "instance " + std::to_string(i->Id) + " uses a node not in the document";
            if (i->Node != nullptr && FamilyOf(*i) != i->Node->Family())
                return where + "instance " + std::to_string(i->Id) + " is not in its family's list";
            if (!i->TreeNode || i->TreeNode->Data != i)
                return where + "instance " + std::to_string(i->Id) + " has no tree node of its own";
        }
        for (const auto& e : effect.Emitters)
            if (e->Appearance != nullptr && own.count(e->Appearance) == 0)
                return where + "emitter " + std::to_string(e->Id) + " feeds an appearance of another effect";
        for (const auto& a : effect.Appearances)
            for (const TNodeListData* f : a->Fields)
                if (own.count(f) == 0 || FamilyOf(*f) != TNodeFamily::Field)
                    return where + "appearance " + std::to_string(a->Id) + " lists a field not of the effect";
        // The tree: every instance reached once from the top, parents as the links say, no cycle.
        std::unordered_set<const TNodeListData*> reached;
        std::vector<const TEffectTreeNode*> pending{effect.Tree.get()};
        std::size_t visits = 0;
        while (!pending.empty()) {
            const TEffectTreeNode* at = pending.back();
            pending.pop_back();
            for (const TEffectTreeNode* c = at->FirstChild; c != nullptr; c = c->Next) {
                if (++visits > all.size()) return where + "the tree has a cycle or reaches an instance twice";
                if (c->Parent != at) return where + "a tree node names the wrong parent";
                if (own.count(c->Data) == 0 || !reached.insert(c->Data).second)
                    return where + "the tree holds an instance not of the effect, or one twice";
                pending.push_back(c);
            }
        }
        if (reached.size() != all.size()) return where + "the tree misses instances";
    }
    return std::nullopt;
}

/// The first line where two dumps differ, both ways.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string lx, ly;
    for (int line = 1;; ++line) {
        const bool more = static_cast<bool>(std::getline(x, lx)) | static_cast<bool>(std::getline(y, ly));
        if (!more) break;
        if (lx != ly) {
            std::string context;
            std::istringstream z(a);
            std::string lz;
            for (int k = 1; std::getline(z, lz) && k <= line; ++k)
                if (k > line - 12) context += lz + "\n";
            return "line " + std::to_string(line) + " \"" + lx + "\" became \"" + ly + "\" after\n" + context;
        }
        lx.clear();
        ly.clear();
    }
    return "in length";
}

class TEditingModel {
public:
    explicit TEditingModel(const TEffectLibrary& start) {
        TEffectLibrary copy;
        CopyDocument(copy, start);
        store_.Reset(std::move(copy));
        seen_.push_back(DocumentToJson(store_.Document));
    }

    /// Runs the step; the fault it leaves, or nothing.
    std::optional<std::string> Run(const TStep& s) {
        TEffectLibrary& doc = store_.Document;
        bool changed = false;
        if (s.Op == TOp::Undo || s.Op == TOp::Redo) {
            if (s.Op == TOp::Undo ? store_.CanUndo() : store_.CanRedo()) {
                s.Op == TOp::Undo ? store_.Undo() : store_.Redo();
                at_ += s.Op == TOp::Undo ? -1 : 1;
                if (DocumentToJson(doc) != seen_[at_]) return "undo or redo gave another document";
            }
            return Fault(doc);
        }
        if (s.Op == TOp::AddNode) {
            changed = AddNewNode(doc, kTypes[s.C % std::size(kTypes)]) != nullptr;
        } else if (s.Op == TOp::DuplicateNodes || s.Op == TOp::DeleteNodes) {
            std::vector<int> indices;
            if (!doc.Nodes.empty())
                for (unsigned k = 0; k < 1 + s.B % 3; ++k) indices.push_back(static_cast<int>((s.C + k * s.A) % doc.Nodes.size()));
            changed = s.Op == TOp::DuplicateNodes ? DuplicateNodes(doc, indices) : DeleteNodes(doc, indices);
        } else if (s.Op == TOp::ScaleNode) {
            if (!doc.Nodes.empty()) {
                const float factors[] = {2.0f, 0.5f, 0.0f, -1.0f, 1e30f};
                ScaleNode(*doc.Nodes[s.C % doc.Nodes.size()], factors[s.B % std::size(factors)]);
                changed = true;
            }
        } else if (!doc.Effects.empty()) {
            changed = RunEffectEdit(s, doc.Effects[s.Effect % doc.Effects.size()]);
        }
        if (changed) {
            store_.Commit();
            seen_.resize(static_cast<std::size_t>(at_) + 1);
            seen_.push_back(DocumentToJson(doc));
            ++at_;
        }
        if (auto fault = Fault(doc)) return fault;
        // Its own bytes read back give the same document.
        TEffectLibrary reread;
        const TALELoadResult result = LoadALEFromBytes(SaveALEToBytes(doc), "saved", reread);
        if (!result.Ok) return "saved, the document does not read back: " + result.Error;
        if (const std::string back = DocumentToJson(reread); back != seen_[at_])
            return "saved and read back, the document differs: " + FirstDifference(seen_[at_], back);
        return std::nullopt;
    }

    /// Undo to the start and redo to the end give back every document seen on the way.
    std::optional<std::string> UndoAndRedoAll() {
        while (store_.CanUndo()) {
            store_.Undo();
            if (DocumentToJson(store_.Document) != seen_[static_cast<std::size_t>(--at_)]) return "undo to the start differs";
        }
        while (store_.CanRedo()) {
            store_.Redo();
            if (DocumentToJson(store_.Document) != seen_[static_cast<std::size_t>(++at_)]) return "redo to the end differs";
        }
        return at_ + 1 == static_cast<int>(seen_.size()) ? std::nullopt : std::optional<std::string>("history lost entries");
    }

private:
    static constexpr const char* kTypes[] = {"FxConeEmitter", "FxSphereEmitter", "FxBasicAppearance",
                                             "FxRectAppearance", "FxGravityField", "FxRadialField", "FxNode"};

    /// An instance of the effect (or, foreign, of the other one), chosen by n; null when n picks none.
    TNodeListData* Pick(TEffect& effect, unsigned n, bool foreign, unsigned other) {
        TEffectLibrary& doc = store_.Document;
        TEffect& from = foreign ? doc.Effects[other % doc.Effects.size()] : effect;
        const std::vector<TNodeListData*> all = from.AllInstances();
        if (all.empty() || n % 7 == 0) return nullptr;
        return all[n % all.size()];
    }

    bool RunEffectEdit(const TStep& s, TEffect& effect) {
        TEffectLibrary& doc = store_.Document;
        TNodeListData* a = Pick(effect, s.A, s.ForeignA, s.Other);
        TNodeListData* b = Pick(effect, s.B, s.ForeignB, s.Other);
        TFxNode* node = doc.Nodes.empty() ? nullptr : doc.Nodes[s.C % doc.Nodes.size()].get();
        const std::vector<TNodeListData*> some = {a, b};
        switch (s.Op) {
        case TOp::LinkExisting: return a != nullptr && b != nullptr && LinkExisting(effect, *a, *b);
        case TOp::LinkDropped: return a != nullptr && b != nullptr && LinkDroppedInstance(effect, *a, *b);
        case TOp::LinkAppearance:
            return a != nullptr && b != nullptr && FamilyOf(*a) == TNodeFamily::Emitter &&
                   FamilyOf(*b) == TNodeFamily::Appearance &&
                   LinkAppearance(effect, static_cast<TEmitterData&>(*a), static_cast<TAppearanceData&>(*b));
        case TOp::ReleaseAppearance:
            if (a == nullptr || FamilyOf(*a) != TNodeFamily::Emitter) return false;
            ReleaseAppearance(effect, static_cast<TEmitterData&>(*a));
            return true;
        case TOp::AddLinked: return node != nullptr && AddLinkedInstance(effect, *node, a) != nullptr;
        case TOp::AddNodesAt: {
            const TLinkTarget target = a != nullptr ? LinkTargetOf(*a) : static_cast<TLinkTarget>(s.B % 5);
            std::vector<TFxNode*> nodes;
            for (unsigned k = 0; node != nullptr && k < 1 + s.B % 3; ++k) nodes.push_back(doc.Nodes[(s.C + k) % doc.Nodes.size()].get());
            return AddNodesAt(effect, target, a, nodes) > 0;
        }
        case TOp::RemoveShown:
            if (a == nullptr) return false;
            RemoveShownInstance(effect, *a, b);
            return true;
        case TOp::AttachToRoot: return AttachToRoot(effect, some);
        case TOp::DetachEntirely: return DetachEntirely(effect, some);
        case TOp::MoveInTree: return a != nullptr && MoveInTree(effect, *a, b);
        case TOp::MoveAppearances: {
            if (b == nullptr || FamilyOf(*b) != TNodeFamily::Appearance) return false;
            std::vector<TAppearanceData*> selected;
            if (a != nullptr && FamilyOf(*a) == TNodeFamily::Appearance) selected.push_back(static_cast<TAppearanceData*>(a));
            return MoveAppearances(effect, selected, static_cast<TAppearanceData&>(*b));
        }
        case TOp::CloseIdGaps: CloseIdGaps(effect); return true;
        default: return false;
        }
    }

    TALEStore store_;
    std::vector<std::string> seen_; // the document of every history entry, in history order
    int at_ = 0;                    // the entry shown
};

/// The first fault of the sequence on the document, with the step it came at.
std::optional<std::string> FirstFault(const TEffectLibrary& start, const std::vector<TStep>& steps) {
    TEditingModel model(start);
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (auto fault = model.Run(steps[i])) return "step " + std::to_string(i + 1) + ": " + *fault;
    if (auto fault = model.UndoAndRedoAll()) return "at the end: " + *fault;
    return std::nullopt;
}

/// Leaves out steps while the sequence still fails: halves, then quarters, down to single steps.
std::vector<TStep> Shrink(const TEffectLibrary& start, std::vector<TStep> steps) {
    for (std::size_t chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
        for (std::size_t from = 0; from + chunk <= steps.size();) {
            std::vector<TStep> fewer(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(from));
            fewer.insert(fewer.end(), steps.begin() + static_cast<std::ptrdiff_t>(from + chunk), steps.end());
            if (FirstFault(start, fewer))
                steps = std::move(fewer);
            else
                from += chunk;
        }
        if (chunk == 1) break;
    }
    return steps;
}

void RunRandomEdits(const TEffectLibrary& start, const std::string& name) {
    const char* stepsText = std::getenv("SPARKLOOM_EDIT_STEPS");
    const char* seedText = std::getenv("SPARKLOOM_EDIT_SEED");
    const std::size_t count = stepsText != nullptr ? std::strtoull(stepsText, nullptr, 10) : 150;
    const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 20261216u;
    std::mt19937 random(seed);
    std::vector<TStep> steps;
    for (std::size_t i = 0; i < count; ++i) steps.push_back(RandomStep(random));
    const std::optional<std::string> fault = FirstFault(start, steps);
    if (!fault) return;
    std::string sequence;
    for (const TStep& step : Shrink(start, steps)) sequence += "  " + step.Text() + "\n";
    ADD_FAILURE() << name << " (seed " << seed << "): " << *fault << "\nshortest failing sequence:\n" << sequence;
}

std::vector<fs::path> Documents() {
    std::vector<fs::path> files;
    for (const char* dir : {SPARKLOOM_EXAMPLES_DIR, SPARKLOOM_CORPUS_DIR}) {
        std::error_code ec;
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (entry.path().extension() == ".ale") found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        // A few of each: the examples and the first corpus files by name (with effects to edit).
        for (std::size_t i = 0; i < found.size() && i < 4; ++i) files.push_back(found[i]);
    }
    return files;
}

// An emitter feeding an appearance that a field acts on, in one effect.
TEffectLibrary SmallDocument() {
    TEffectLibrary doc;
    for (const char* type : {"FxConeEmitter", "FxBasicAppearance", "FxGravityField"}) {
        doc.Nodes.push_back(CreateNode(type));
        doc.Nodes.back()->Basic.Name = type;
    }
    TEffect& fx = doc.Effects.emplace_back();
    fx.Name = "fx";
    EnsureRootInstance(fx);
    auto* e = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes[0].get()));
    auto* a = static_cast<TAppearanceData*>(AddInstance(fx, doc.Nodes[1].get()));
    e->Appearance = a;
    AddFieldLink(a, AddInstance(fx, doc.Nodes[2].get()));
    return doc;
}

} // namespace

TEST(EditingModel, TheFaultCheckSeesABrokenDocument) {
    TEffectLibrary doc = SmallDocument();
    ASSERT_EQ(Fault(doc), std::nullopt);
    doc.Effects.emplace_back().Name = "other";
    TEffect& fx = doc.Effects.front();
    TEffect& other = doc.Effects.back();
    EnsureRootInstance(other);
    auto* stray = static_cast<TAppearanceData*>(AddInstance(other, doc.Nodes[1].get()));
    ASSERT_EQ(Fault(doc), std::nullopt);
    fx.Emitters.begin()->get()->Appearance = stray; // a link into another effect
    EXPECT_NE(Fault(doc), std::nullopt);
}

TEST(EditingModel, RandomEditsKeepASmallDocumentWhole) {
    RunRandomEdits(SmallDocument(), "small document");
}

// The examples and the first files of the corpus.
TEST(CorpusEditingModel, RandomEditsKeepEveryDocumentWhole) {
    const std::vector<fs::path> files = Documents();
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        TEffectLibrary doc;
        ASSERT_TRUE(LoadALE(file, doc).Ok) << file;
        RunRandomEdits(doc, file.filename().string());
    }
}
