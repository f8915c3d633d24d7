#pragma once
// Where a click in the preview picks a gizmo: the view is scanned as the user's pointer would find it.

#include "PreviewForm.h"

#include <QPoint>
#include <QSize>

#include <optional>

namespace sparkloom::test {

/// A point of a view of this size where a click picks a line of this kind, right on it.
inline std::optional<QPoint> WhereAGizmoIs(const TPreviewForm& form, TGizmoKind kind, QSize view) {
    for (int y = 2; y < view.height() - 2; y += 2)
        for (int x = 2; x < view.width() - 2; x += 2)
            if (const auto hit = form.GizmoAt({x, y}); hit && hit->Kind == kind && hit->Distance < 1)
                return QPoint(x, y);
    return std::nullopt;
}

} // namespace sparkloom::test
