#pragma once

#include <QWidget>

// The hero picture: Zibb in a scene that follows the mood. Scenes are drawn, not loaded, so the
// panel needs no image files and stays sharp at any scale.
class SceneView final : public QWidget {
    Q_OBJECT
public:
    explicit SceneView(QWidget* parent = nullptr);

    // scene-pet, scene-sleepy or scene-vampire.
    void setScene(const QString& name);
    const QString& scene() const { return m_scene; }
    QSize sizeHint() const override { return {304, 172}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_scene = QStringLiteral("scene-pet");
};
