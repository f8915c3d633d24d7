#pragma once
// The effects window: the document's effects by name. The user adds, renames, duplicates and deletes
// effects here, picks the one the preview shows, and copies an effect's [VisEffect] entry.

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QLineEdit;
class QListWidgetItem;
class QMenu;

namespace sparkloom {

class TALEStore;
class TCustomInlineEditListBox;
class TInlineEditListBox;
class TTextureIndex;
enum class TActionIcon;

class TEffectsForm : public QWidget {
    Q_OBJECT
public:
    TEffectsForm(TALEStore& store, TTextureIndex& textures, QWidget* parent = nullptr);
    ~TEffectsForm() override;

    /// Set by the application: stops and clears the preview.
    std::function<void()> ResetPreview;
    /// Set by the application: the document's file name, empty while it was never saved.
    std::function<QString()> DocumentFileName;
    /// Set by the application: File > New Effect from Template.
    std::function<void()> NewFromTemplate;

    /// Shows every effect again (New and Open call it).
    void ClearFilter();
    /// Adds a texture library to the index; returns why its textures could not be listed, or empty.
    QString RegisterTextureLibrary(const QString& fileName);

    TInlineEditListBox* EffectsList() const { return effectsList_; }
    QLineEdit* EffectsListFilterEdit() const { return filterEdit_; }
    QMenu* ContextMenu() const { return contextMenu_; }
    /// The effect the next rebuild selects, -1 for the selection as it is.
    int RememberedEffect() const { return rememberedEffect_; }

    // Handlers, public so that tests can drive them.
    void Rebuild();
    void EffectsListDblClick();
    void EffectsListEdited(TCustomInlineEditListBox* sender, int index, QString& text);
    void EffectsListEditingEnd(TCustomInlineEditListBox* sender, int index, bool cancelled);
    void PreviewItemClick();
    void RenameItemClick();
    void DuplicateItemClick();
    void DeleteItemClick();
    /// The selected effect with every node it uses to the clipboard.
    void CopyItemClick();
    void CutItemClick();
    /// The clipboard's effects and nodes into the document as one change; the first pasted effect selected.
    void PasteItemClick();
    void VisEffectItemClick();
    void AddItemClick();
    void ContextMenuPopup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    QAction* AddMenuEntry(const QString& caption, const QList<QKeySequence>& keys, TActionIcon icon,
                          bool visible, void (TEffectsForm::*handler)());
    void RefillList();
    void SelectEffect(int effect);
    void SetSorted(bool sorted);
    QListWidgetItem* SelectedItem() const;
    int SelectedEffect() const;
    int EffectOf(const QListWidgetItem* item) const;

    TALEStore& store_;
    TTextureIndex& textures_;
    TInlineEditListBox* effectsList_ = nullptr;
    QLineEdit* filterEdit_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    QAction* previewItem_ = nullptr;
    QAction* renameItem_ = nullptr;
    QAction* duplicateItem_ = nullptr;
    QAction* deleteItem_ = nullptr;
    QAction* cutItem_ = nullptr;
    QAction* copyItem_ = nullptr;
    QAction* pasteItem_ = nullptr;
    QAction* visEffectItem_ = nullptr;
    QAction* separator_ = nullptr;
    QAction* addItem_ = nullptr;
    QAction* templateItem_ = nullptr;
    std::vector<std::pair<std::string, int>> masterList_; // every effect's name and index, before filtering
    int rememberedEffect_ = -1;
};

} // namespace sparkloom
