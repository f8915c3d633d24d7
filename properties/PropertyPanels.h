#pragma once
// Editor sets: for each property group of the node classes, the editors of its properties in screen
// order, created one below the other in a container. A set loads a group record into its editors and,
// after any of them commits, hands the host a complete record read from what the editors show.
// Each set is data: a table of (caption, property) rows; the editor follows from the property's type.

#include "ALENodes.h"
#include "EditableWinControl.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace sparkloom {

struct TPropertyRow {
    const char* Caption;
    const TPropertyInfo* Info;
};

/// What writing a set's record into a node did.
enum class TRecordWrite { Written, Unchanged, Refused };

/// What a host needs of every set, whatever its record.
class TPropertiesControls {
public:
    TPropertiesControls() = default;
    TPropertiesControls(const TPropertiesControls&) = delete;
    TPropertiesControls& operator=(const TPropertiesControls&) = delete;
    /// Frees the editors, which leave the container.
    virtual ~TPropertiesControls();

    /// Whether nodes of this class show the set.
    virtual bool ShownFor(TFxNode& node) const = 0;
    /// Loads the node's group; false (and nothing loaded) for a node of a class that does not show it.
    virtual bool LoadFrom(TFxNode& node) = 0;
    /// Writes the record the editors show into the node's group.
    virtual TRecordWrite WriteBack(TFxNode& node) const = 0;

    /// The editors in screen order.
    std::vector<TEditableWinControl*> Editors;
};

template <class TProps> class TEditablePropertiesControls : public TPropertiesControls {
public:
    /// Creates the editors in the container, with the default ranges of each editor.
    explicit TEditablePropertiesControls(QWidget* container);

    /// Raised after an editor committed, with a complete record; empty until the host assigns it.
    std::function<void(const TProps& record)> OnChange;

    void SetValues(const TProps& record);
    /// A complete record from what the editors show now.
    TProps GetValues() const;
    /// Whether every editor shows its value of the record.
    bool Shows(const TProps& record) const;

    /// The rows of the set, top to bottom.
    static const std::vector<TPropertyRow>& Rows();
    /// The node's record of this group, or null for a node of a class that does not show it.
    static TProps* RecordOf(TFxNode& node);

    bool ShownFor(TFxNode& node) const override { return RecordOf(node) != nullptr; }
    bool LoadFrom(TFxNode& node) override;
    TRecordWrite WriteBack(TFxNode& node) const override { return Write(GetValues(), node); }
    /// Writes a record into the node's group: refused for a node of a class that does not show it,
    /// unchanged when the node holds equal values.
    static TRecordWrite Write(const TProps& record, TFxNode& node);

private:
    void EditHandler();

    std::vector<std::size_t> rowFields_; // per row, the index of its property in the record's slot list
    bool loaded_ = false;                // a node's record was loaded into the editors
};

/// Every property group that has an editor set, in table order.
#define SPARKLOOM_PROPERTY_GROUPS(X)                                                                         \
    X(TBasicProperties)                                                                                      \
    X(TBasicAppearanceProperties) X(TAppearanceLodProperties) X(TMeshAppearanceProperties)                   \
        X(TParticleAppearanceProperties) X(TRectangularAppearanceProperties)                                 \
            X(TOrientedAppearanceProperties) X(TBeamAppearanceProperties) X(TBasicEmitterProperties)         \
                X(TConeEmitterProperties) X(TCubeEmitterProperties) X(TSphereEmitterProperties)              \
                    X(TAirFieldProperties) X(TCollideFieldProperties) X(TGravityFieldProperties)             \
                        X(TRadialFieldProperties) X(TTurbulenceFieldProperties)

#define SPARKLOOM_DECLARE_SET(TProps)                                                                        \
    template <> const std::vector<TPropertyRow>& TEditablePropertiesControls<TProps>::Rows();                \
    template <> TProps* TEditablePropertiesControls<TProps>::RecordOf(TFxNode& node);                        \
    extern template class TEditablePropertiesControls<TProps>;
SPARKLOOM_PROPERTY_GROUPS(SPARKLOOM_DECLARE_SET)
#undef SPARKLOOM_DECLARE_SET

using TBasicPropertiesControls = TEditablePropertiesControls<TBasicProperties>;
using TBasicAppearancePropertiesControls = TEditablePropertiesControls<TBasicAppearanceProperties>;
using TAppearanceLodPropertiesControls = TEditablePropertiesControls<TAppearanceLodProperties>;
using TMeshAppearancePropertiesControls = TEditablePropertiesControls<TMeshAppearanceProperties>;
using TParticleAppearancePropertiesControls = TEditablePropertiesControls<TParticleAppearanceProperties>;
using TRectangularAppearancePropertiesControls =
    TEditablePropertiesControls<TRectangularAppearanceProperties>;
using TOrientedAppearancePropertiesControls = TEditablePropertiesControls<TOrientedAppearanceProperties>;
using TBeamAppearancePropertiesControls = TEditablePropertiesControls<TBeamAppearanceProperties>;
using TBasicEmitterPropertiesControls = TEditablePropertiesControls<TBasicEmitterProperties>;
using TConeEmitterPropertiesControls = TEditablePropertiesControls<TConeEmitterProperties>;
using TCubeEmitterPropertiesControls = TEditablePropertiesControls<TCubeEmitterProperties>;
using TSphereEmitterPropertiesControls = TEditablePropertiesControls<TSphereEmitterProperties>;
using TAirFieldPropertiesControls = TEditablePropertiesControls<TAirFieldProperties>;
using TCollideFieldPropertiesControls = TEditablePropertiesControls<TCollideFieldProperties>;
using TGravityFieldPropertiesControls = TEditablePropertiesControls<TGravityFieldProperties>;
using TRadialFieldPropertiesControls = TEditablePropertiesControls<TRadialFieldProperties>;
using TTurbulenceFieldPropertiesControls = TEditablePropertiesControls<TTurbulenceFieldProperties>;

/// Writes one committed record into a node: refused for a node of a class that does not show the
/// record's set, unchanged when the node already holds equal values.
using TRecordWriter = std::function<TRecordWrite(TFxNode& node)>;

/// Creates, in table order, every set that the node's class shows, in the container; each set's
/// commits reach commit as a writer of the set's record.
std::vector<std::unique_ptr<TPropertiesControls>>
CreatePropertyPanels(QWidget* container, TFxNode& node,
                     const std::function<void(const TRecordWriter&)>& commit);

} // namespace sparkloom
