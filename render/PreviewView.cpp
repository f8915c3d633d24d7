/*
 * Forwards what Qt delivers to an OpenGL widget to the preview window: creation, painting and
 * resizing of the GL surface, mouse and wheel input, and effects dropped from the list. The view
 * keeps no state beyond the reference to its form, which must therefore outlive its events. A drag
 * is judged by its source widget and not by its mime data, and the same name lookup serves enter,
 * move and drop.
 */
#include "PreviewView.h"

#include "PreviewForm.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <QWheelEvent>

namespace sparkloom {

QString EffectNameOfDragSource(const QObject* source) {
    auto* list = qobject_cast<const QListWidget*>(source);
    // The checks run left to right, so a null source, or one that is not a list widget, ends here
    // before the list is touched.
    if (list == nullptr || list->objectName() != "EffectsList" || list->currentItem() == nullptr) return {};
    return list->currentItem()->text();
}

namespace {
QString DraggedEffectName(const QDropEvent* event) {
    return EffectNameOfDragSource(event->source());
}
} // namespace

QSurfaceFormat TPreviewView::ViewFormat() {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    return format;
}

void TPreviewView::UseViewFormatEverywhere() {
    QSurfaceFormat::setDefaultFormat(ViewFormat());
}

bool TPreviewView::PlatformSupported() {
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

TPreviewView::TPreviewView(TPreviewForm& form, QWidget* parent) : QOpenGLWidget(parent), form_(form) {
    setObjectName("PreviewContext");
    setFormat(ViewFormat());
    setAcceptDrops(true);
    // Without tracking, Qt sends move events only while a button is held, so MouseMoved serves
    // drags and not hovering.
    setMouseTracking(false);
}

void TPreviewView::initializeGL() {
    form_.InitialiseGL();
}

void TPreviewView::paintGL() {
    form_.RenderFrame();
}

void TPreviewView::resizeGL(int w, int h) {
    form_.ViewResized(w, h);
}

void TPreviewView::mousePressEvent(QMouseEvent* event) {
    form_.MousePressed(event->position().toPoint());
}

void TPreviewView::mouseMoveEvent(QMouseEvent* event) {
    form_.MouseMoved(event->position().toPoint(), event->buttons(), event->modifiers());
}

void TPreviewView::mouseReleaseEvent(QMouseEvent* event) {
    form_.MouseReleased(event->position().toPoint(), event->button());
}

void TPreviewView::mouseDoubleClickEvent(QMouseEvent* event) {
    form_.MouseDoubleClicked(event->position().toPoint(), event->button());
}

void TPreviewView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // A purely sideways turn still counts: a delta of (120, 0) passes 120, while (40, -120) passes
    // -120.
    form_.WheelTurned(delta.y() != 0 ? delta.y() : delta.x(), event->modifiers());
    event->accept();
}

void TPreviewView::dragEnterEvent(QDragEnterEvent* event) {
    if (!DraggedEffectName(event).isEmpty()) event->acceptProposedAction();
}

void TPreviewView::dragMoveEvent(QDragMoveEvent* event) {
    if (!DraggedEffectName(event).isEmpty()) event->acceptProposedAction();
}

void TPreviewView::dropEvent(QDropEvent* event) {
    const QString name = DraggedEffectName(event);
    // The selection is read afresh at the drop, so an empty name here leaves the event unaccepted
    // and the form untouched.
    if (name.isEmpty()) return;
    event->acceptProposedAction();
    form_.EffectDropped(name);
}

} // namespace sparkloom
