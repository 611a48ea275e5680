#pragma once

#include "share/ShareExport.h"
#include "share/ShareMoment.h"

#include <QImage>
#include <QWidget>

#include <optional>

class QLabel;
class QGraphicsOpacityEffect;
class ShareDesktop;
class SharePreview;
class ShareRow;

// The share window's content: the card's preview beside the ways to send it, and one line of
// feedback under them. The PNG is written once, off the GUI thread, when the view is first shown;
// until it exists every row does nothing.
class ShareView final : public QWidget {
    Q_OBJECT
public:
    ShareView(ShareMoment moment, ShareDesktop& desktop, QWidget* parent = nullptr);
    ~ShareView() override;

    const ShareMoment& moment() const { return m_moment; }
    const std::optional<ShareExport::Png>& exported() const { return m_export; }
    // The last feedback sentence; empty until an action says something.
    QString hint() const;

Q_SIGNALS:
    // The PNG was written (or could not be): the rows act from now on (or never).
    void exportFinished(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Network { Instagram, LinkedIn, Facebook, X };

    void startExport();
    void share(Network network);
    void airDrop();
    void saveOnly();
    void more();
    void say(const QString& text);

    ShareMoment m_moment;
    ShareDesktop& m_desktop;
    QImage m_card;
    std::optional<ShareExport::Png> m_export;
    bool m_exportStarted = false;
    SharePreview* m_preview;
    QLabel* m_hint;
    QGraphicsOpacityEffect* m_hintFade;
};
