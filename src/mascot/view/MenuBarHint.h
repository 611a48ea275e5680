#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

#include "mascot/view/MenuBarHintView.h"

// A short floating note near the tray icon ("Vostrelo lives in your tray..."), closed by its "OK"
// button or 14 s after it appeared. A second note replaces the first.
class MenuBarHint final : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration lifetime{14000};
    static constexpr QSize noteSize{320, 96};

    explicit MenuBarHint(Clock& clock, QObject* parent = nullptr);
    ~MenuBarHint() override;

    // Shows `text` beside `tray` (the tray icon's screen geometry, when the tray tells it), else
    // in the top-right corner of the screen's free area.
    void show(const QString& text, const std::optional<QRect>& tray = std::nullopt);
    void close();

    // The note on screen, if any.
    MenuBarHintView* note() const { return m_note; }

    // Where a note goes: under a tray icon at the top of the screen, above one at the bottom,
    // otherwise 16 points in from the right and 6 below the top of `available`. Always inside.
    static QPoint position(const QRect& available, const std::optional<QRect>& tray);

private:
    Clock& m_clock;
    QPointer<MenuBarHintView> m_note;
    std::shared_ptr<Sleep> m_timer;
};
