#pragma once

#include <QPixmap>
#include <QWidget>

// The panel's hero: the scene drawing of the mood ("scene-pet", "scene-sleepy",
// "scene-vampire"), rounded, at the window's pixel ratio. A missing drawing leaves it empty.
class SceneView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize sceneSize{304, 172};

    explicit SceneView(QWidget* parent = nullptr);

    // scene-pet, scene-sleepy or scene-vampire; the accessible name follows.
    void setScene(const QString& name);
    const QString& scene() const { return m_scene; }
    QSize sizeHint() const override { return sceneSize; }

    // The accessibility label of a scene.
    static QString description(const QString& scene);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_scene = QStringLiteral("scene-pet");
    QPixmap m_picture;
};
