#pragma once
// The OpenGL view of the preview: a QOpenGLWidget on a 3.3 core context that hands its GL life
// cycle, mouse, wheel and drops to the preview window.

#include <QOpenGLWidget>
#include <QSurfaceFormat>

namespace sparkloom {

class TPreviewForm;

/// The effect name a drag carries when it comes from the effects list (a list named "EffectsList")
/// with an entry selected; empty otherwise, and then the view refuses the drop.
QString EffectNameOfDragSource(const QObject* source);

class TPreviewView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit TPreviewView(TPreviewForm& form, QWidget* parent = nullptr);
    /// False on platforms that cannot show OpenGL widgets (Qt's offscreen and minimal ones), where
    /// showing one would take the application down.
    static bool PlatformSupported();
    /// The view's OpenGL 3.3 core format.
    static QSurfaceFormat ViewFormat();
    /// Makes the view's format the default of every context, before the QApplication exists: the
    /// windows compose the view with contexts of their own that must share with the view's, also
    /// in a new window after the view was floated or docked elsewhere.
    static void UseViewFormatEverywhere();

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TPreviewForm& form_;
};

} // namespace sparkloom
