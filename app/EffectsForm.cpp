#include "EffectsForm.h"

#include "ALEStore.h"
#include "DocumentClipboard.h"
#include "DocumentMerge.h"
#include "ActionIcons.h"
#include "DocumentUndoKeys.h"
#include "InlineEditListBox.h"
#include "QtText.h"
#include "TextureIndex.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace sparkloom {

namespace {

const std::string kNewEffectName = "New Effect";

// Sorted mode orders names as a reader expects, case aside; names differing only in case keep a
// fixed order.
class TEffectItem : public QListWidgetItem {
public:
    TEffectItem(const QString& name, int effect) : QListWidgetItem(name) {
        setData(Qt::UserRole, effect);
        setToolTip(name); // whole, where a narrow window cuts the text off
    }
    bool operator<(const QListWidgetItem& other) const override {
        const int order = text().compare(other.text(), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : text() < other.text();
    }
};

// Spaces and control characters at either end are never part of a name.
QString TrimmedName(const QString& text) {
    qsizetype first = 0, last = text.size();
    while (first < last && text[first].unicode() < 33) ++first;
    while (last > first && text[last - 1].unicode() < 33) --last;
    return text.mid(first, last - first);
}

std::size_t CountNamesStartingWith(const TEffectArray& effects, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(effects.begin(), effects.end(), [&](const TEffect& effect) {
        return effect.Name.starts_with(prefix);
    }));
}

} // namespace

TEffectsForm::TEffectsForm(TALEStore& store, TTextureIndex& textures, QWidget* parent)
    : QWidget(parent), store_(store), textures_(textures) {
    setObjectName("EffectsForm");
    setWindowTitle("Effects");

    effectsList_ = new TInlineEditListBox(this);
    effectsList_->setObjectName("EffectsList");
    effectsList_->setSelectionMode(QAbstractItemView::SingleSelection);
    // An effect dragged onto the preview is shown there.
    effectsList_->setDragEnabled(true);
    effectsList_->setDragDropMode(QAbstractItemView::DragOnly);
    effectsList_->setContextMenuPolicy(Qt::CustomContextMenu);
    effectsList_->OnEdited = [this](TCustomInlineEditListBox* sender, int index, QString& text) {
        EffectsListEdited(sender, index, text);
    };
    effectsList_->OnEditingEnd = [this](TCustomInlineEditListBox* sender, int index, bool cancelled) {
        EffectsListEditingEnd(sender, index, cancelled);
    };
    effectsList_->viewport()->installEventFilter(this);

    filterEdit_ = new QLineEdit(this);
    filterEdit_->setObjectName("EffectsListFilterEdit");
    filterEdit_->setPlaceholderText("(Filter)");
    filterEdit_->setClearButtonEnabled(true);
    PassDocumentUndoKeys(filterEdit_);
    connect(filterEdit_, &QLineEdit::textChanged, this, [this] {
        const int selected = SelectedEffect();
        RefillList();
        SelectEffect(selected);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(effectsList_);
    layout->addWidget(filterEdit_);

    BuildMenu();
    connect(effectsList_, &QWidget::customContextMenuRequested, this, [this](QPoint position) {
        contextMenu_->popup(effectsList_->viewport()->mapToGlobal(position));
    });

    store_.Subscribe(this, [this](TALEStore&) { Rebuild(); });
    Rebuild();
}

TEffectsForm::~TEffectsForm() {
    store_.Unsubscribe(this);
    // The list outlives this object by a moment; an edit it ends while going must not call back here.
    effectsList_->OnEdited = nullptr;
    effectsList_->OnEditingEnd = nullptr;
    effectsList_->viewport()->removeEventFilter(this);
}

void TEffectsForm::BuildMenu() {
    contextMenu_ = new QMenu(this);
    contextMenu_->setObjectName("ContextMenu");
    connect(contextMenu_, &QMenu::aboutToShow, this, &TEffectsForm::ContextMenuPopup);
    previewItem_ = AddMenuEntry("Preview", {QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)},
                                TActionIcon::Preview, false, &TEffectsForm::PreviewItemClick);
    renameItem_ = AddMenuEntry("Rename", {QKeySequence(Qt::CTRL | Qt::Key_R)}, TActionIcon::Rename, false,
                               &TEffectsForm::RenameItemClick);
    duplicateItem_ = AddMenuEntry("Duplicate", {QKeySequence(Qt::CTRL | Qt::Key_D)}, TActionIcon::Duplicate,
                                  false, &TEffectsForm::DuplicateItemClick);
    deleteItem_ = AddMenuEntry("Delete", {QKeySequence(Qt::Key_Delete)}, TActionIcon::Delete, false,
                               &TEffectsForm::DeleteItemClick);
    cutItem_ = AddMenuEntry("Cut", {QKeySequence(Qt::CTRL | Qt::Key_X)}, TActionIcon::Cut, false,
                            &TEffectsForm::CutItemClick);
    copyItem_ = AddMenuEntry("Copy", {QKeySequence(Qt::CTRL | Qt::Key_C)}, TActionIcon::Copy, false,
                             &TEffectsForm::CopyItemClick);
    pasteItem_ = AddMenuEntry("Paste", {QKeySequence(Qt::CTRL | Qt::Key_V)}, TActionIcon::Paste, true,
                              &TEffectsForm::PasteItemClick);
    visEffectItem_ = AddMenuEntry("[VisEffect] to clipboard", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
                                  TActionIcon::Clipboard, true, &TEffectsForm::VisEffectItemClick);
    separator_ = contextMenu_->addSeparator();
    separator_->setVisible(false);
    addItem_ = AddMenuEntry("Add", {QKeySequence(Qt::CTRL | Qt::Key_A)}, TActionIcon::Add, true,
                            &TEffectsForm::AddItemClick);
    templateItem_ = contextMenu_->addAction(ActionIcon(TActionIcon::Template), "New from Template ...");
    templateItem_->setVisible(false); // shown once the application has set NewFromTemplate
    connect(templateItem_, &QAction::triggered, this, [this] {
        if (NewFromTemplate) NewFromTemplate();
    });
}

QAction* TEffectsForm::AddMenuEntry(const QString& caption, const QList<QKeySequence>& keys, TActionIcon icon,
                                    bool visible, void (TEffectsForm::*handler)()) {
    // Qt disables hidden actions, shortcuts included, yet the keys must work whatever the menu showed
    // last. So the menu entry only displays its keys (a popup of no menu bar never fires them) and
    // shortcuts of the list, also live while the inline editor has the focus, do the work; the
    // editor claims every key for itself while it is open.
    QAction* action = contextMenu_->addAction(ActionIcon(icon), caption);
    action->setShortcuts(keys);
    action->setVisible(visible);
    connect(action, &QAction::triggered, this, handler);
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, effectsList_);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
    }
    return action;
}

void TEffectsForm::ClearFilter() {
    filterEdit_->clear();
}

QString TEffectsForm::RegisterTextureLibrary(const QString& fileName) {
    return textures_.RegisterTextureLibrary(fileName);
}

void TEffectsForm::Rebuild() {
    if (rememberedEffect_ == -1) rememberedEffect_ = SelectedEffect();
    const TEffectArray& effects = store_.Document.Effects;
    // A commit that leaves every effect's name in its place (an edit of node values) leaves the rows.
    const bool unchanged =
        masterList_.size() == effects.size() &&
        std::equal(effects.begin(), effects.end(), masterList_.begin(),
                   [](const TEffect& effect, const auto& listed) { return effect.Name == listed.first; });
    if (!unchanged) {
        masterList_.clear();
        masterList_.reserve(effects.size());
        for (std::size_t i = 0; i < effects.size(); ++i) masterList_.emplace_back(effects[i].Name, static_cast<int>(i));
        RefillList();
    } else if (effectsList_->EditIndex() >= 0) {
        effectsList_->EndEdit(true); // as a refill ends it
    }
    SelectEffect(rememberedEffect_);
    rememberedEffect_ = -1;
}

void TEffectsForm::RefillList() {
    // An open rename belongs to the row it started on; after a rebuild that row may hold another effect
    // (or another document's), so the edit ends without renaming anything.
    if (effectsList_->EditIndex() >= 0) effectsList_->EndEdit(true);
    const QString filter = filterEdit_->text();
    effectsList_->clear();
    for (const auto& [stdName, effect] : masterList_) {
        const QString name = ToQString(stdName);
        if (name.contains(filter, Qt::CaseInsensitive)) effectsList_->addItem(new TEffectItem(name, effect));
    }
}

void TEffectsForm::SelectEffect(int effect) {
    if (effect < 0) return;
    for (int row = 0; row < effectsList_->count(); ++row)
        if (effectsList_->item(row)->data(Qt::UserRole).toInt() == effect) {
            effectsList_->setCurrentRow(row);
            return;
        }
}

void TEffectsForm::SetSorted(bool sorted) {
    effectsList_->setSortingEnabled(sorted);
    if (sorted) effectsList_->sortItems();
}

QListWidgetItem* TEffectsForm::SelectedItem() const {
    const QList<QListWidgetItem*> selected = effectsList_->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

int TEffectsForm::SelectedEffect() const {
    const QListWidgetItem* item = SelectedItem();
    return item != nullptr ? item->data(Qt::UserRole).toInt() : -1;
}

int TEffectsForm::EffectOf(const QListWidgetItem* item) const {
    if (item == nullptr) return -1;
    const int effect = item->data(Qt::UserRole).toInt();
    return effect >= 0 && static_cast<std::size_t>(effect) < store_.Document.Effects.size() ? effect : -1;
}

bool TEffectsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == effectsList_->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        EffectsListDblClick();
    return QWidget::eventFilter(watched, event);
}

void TEffectsForm::EffectsListDblClick() {
    // Previewing is no change of the document: nothing to undo, so no commit.
    const int effect = SelectedEffect();
    if (effect == store_.PreviewedEffect) return;
    if (ResetPreview) ResetPreview();
    store_.PreviewedEffect = effect;
    store_.Notify();
}

void TEffectsForm::PreviewItemClick() {
    if (SelectedItem() != nullptr) EffectsListDblClick();
}

void TEffectsForm::RenameItemClick() {
    if (QListWidgetItem* item = SelectedItem()) effectsList_->BeginEdit(effectsList_->row(item));
}

void TEffectsForm::EffectsListEdited(TCustomInlineEditListBox*, int index, QString& text) {
    // The item takes the text next; in sorted mode that would move it away from index.
    SetSorted(false);
    const int effect = EffectOf(effectsList_->item(index));
    if (effect < 0) return;
    const TEffectArray& effects = store_.Document.Effects;
    const std::string name = ToStdString(TrimmedName(text));
    const bool taken =
        std::any_of(effects.begin(), effects.end(), [&](const TEffect& e) { return e.Name == name; });
    text = ToQString(name.empty() || taken ? effects[static_cast<std::size_t>(effect)].Name : name);
}

void TEffectsForm::EffectsListEditingEnd(TCustomInlineEditListBox*, int index, bool cancelled) {
    if (cancelled || index < 0) return;
    // Sorting moves the item, so it is taken before.
    QListWidgetItem* item = effectsList_->item(index);
    SetSorted(true);
    const int effect = EffectOf(item);
    if (effect < 0) return;
    TEffect& edited = store_.Document.Effects[static_cast<std::size_t>(effect)];
    const std::string name = ToStdString(item->text());
    if (name == edited.Name) return;
    rememberedEffect_ = effect;
    edited.Name = name;
    store_.Commit();
}

void TEffectsForm::DuplicateItemClick() {
    const int source = EffectOf(SelectedItem());
    if (source < 0) return;
    TEffectArray& effects = store_.Document.Effects;
    const std::string prefix = effects[static_cast<std::size_t>(source)].Name + " (";
    const std::size_t number = CountNamesStartingWith(effects, prefix) + 1;
    TEffect& copy = effects.emplace_back();
    // The copy's instances refer to the document's own nodes.
    CopyEffect(copy, effects[static_cast<std::size_t>(source)], store_.Document.Nodes);
    copy.Name = prefix + std::to_string(number) + ")";
    store_.Commit();
}

void TEffectsForm::DeleteItemClick() {
    const int effect = EffectOf(SelectedItem());
    if (effect < 0) return;
    if (ResetPreview) ResetPreview();
    TEffectArray& effects = store_.Document.Effects;
    effects.erase(effects.begin() + effect);
    // The preview keeps showing the effect the user chose: the indexes after the deleted one move
    // down, and a deleted previewed effect leaves none.
    if (store_.PreviewedEffect == effect)
        store_.PreviewedEffect = -1;
    else if (store_.PreviewedEffect > effect)
        --store_.PreviewedEffect;
    store_.Commit();
}

void TEffectsForm::CopyItemClick() {
    const int effect = EffectOf(SelectedItem());
    if (effect >= 0) CopyToClipboard(ExtractEffects(store_.Document, {effect}));
}

void TEffectsForm::CutItemClick() {
    if (EffectOf(SelectedItem()) < 0) return;
    CopyItemClick();
    DeleteItemClick();
}

void TEffectsForm::PasteItemClick() {
    const std::optional<TPasteResult> pasted = PasteFromClipboard(store_);
    if (!pasted || !pasted->Changed()) return;
    if (!pasted->AddedEffects.empty()) rememberedEffect_ = pasted->AddedEffects.front();
    store_.Commit();
}

void TEffectsForm::VisEffectItemClick() {
    const int effect = EffectOf(SelectedItem());
    if (effect < 0) return;
    const QString fileName = DocumentFileName ? DocumentFileName() : QString();
    QGuiApplication::clipboard()->setText(
        VisEffectText(store_.Document.Effects[static_cast<std::size_t>(effect)], fileName, textures_));
}

void TEffectsForm::AddItemClick() {
    TEffectArray& effects = store_.Document.Effects;
    const std::size_t count = CountNamesStartingWith(effects, kNewEffectName);
    TEffect& effect = effects.emplace_back();
    effect.Name = count == 0 ? kNewEffectName : kNewEffectName + " (" + std::to_string(count) + ")";
    EnsureRootInstance(effect);
    store_.Commit();
}

void TEffectsForm::ContextMenuPopup() {
    const bool selected = SelectedItem() != nullptr;
    for (QAction* action : {previewItem_, renameItem_, separator_, duplicateItem_, deleteItem_, cutItem_,
                            copyItem_, visEffectItem_})
        action->setVisible(selected);
    pasteItem_->setVisible(true);
    pasteItem_->setEnabled(ClipboardMayHoldDocument());
    addItem_->setVisible(true);
    templateItem_->setVisible(static_cast<bool>(NewFromTemplate));
}

} // namespace sparkloom
