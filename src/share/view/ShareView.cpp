/*
 * Builds the share window's content and runs its actions. The constructor renders the card once,
 * gives it to the preview and adds one ShareRow per destination, each wired to a private handler.
 * The first show writes the PNG on a worker thread, and a queued call stores the result in
 * m_export. Each handler returns at once while m_export is empty. After that, handlers save, copy
 * or open the file through ShareDesktop and report through say.
 */
#include "ShareView.h"

#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "look/PlatformWords.h"
#include "platform/Endpoints.h"
#include "share/ShareCard.h"
#include "share/ShareDesktop.h"
#include "share/view/SharePreview.h"
#include "share/view/ShareRow.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

const QString savedSentence = QStringLiteral("Saved to Pictures \u203a Vostrelo.");
// Used both by saveOnly and by the Instagram row, which saves before opening its page.
const QString saveFailedSentence = QStringLiteral("Couldn't save the image to Pictures.");

QUrl productSite()
{
    return Endpoints::production().accountWeb();
}

} // namespace

ShareView::ShareView(ShareMoment moment, ShareDesktop& desktop, QWidget* parent)
    : QWidget(parent)
    , m_moment(std::move(moment))
    , m_desktop(desktop)
{
    setObjectName(QStringLiteral("shareView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::paper());
    setPalette(pal);

    // Rendered once here; the preview only ever shows this picture.
    const ShareCard card(m_moment);
    m_card = card.render();

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(36, 40, 36, 40);
    outer->setSpacing(36);

    m_preview = new SharePreview(this);
    m_preview->setCard(m_card, card.headline());
    outer->addWidget(m_preview, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    outer->addLayout(column, 1);

    auto* title = panelLabel(this, "title", 24, Palette::ink(), true);
    title->setText(QStringLiteral("Share your day"));
    QFont titleFont = title->font();
    titleFont.setFamily(ShareCard::headingFamily());
    title->setFont(titleFont);
    column->addWidget(title);
    auto* line = panelLabel(this, "subtitle", 13, Palette::muted());
    line->setText(QStringLiteral("A 1080 \u00d7 1350 card, sized for feeds."));
    column->addWidget(line);
    column->addSpacing(14);

    QWidget* previous = nullptr;
    // Each call creates a row, connects its click to the given handler and chains its tab order
    // after the previous row, so Tab walks the rows in creation order. The first row finds
    // previous null and gets no setTabOrder call.
    auto row = [&](const QString& text, ShareSymbol::Kind symbol, const char* name, auto action) {
        auto* button = new ShareRow(PlatformWords::say(text), symbol, this);
        button->setObjectName(QLatin1String(name));
        connect(button, &QAbstractButton::clicked, this, action);
        column->addWidget(button);
        if (previous)
            setTabOrder(previous, button);
        previous = button;
    };
    row(QStringLiteral("AirDrop to iPhone"), ShareSymbol::Kind::Phone, "airDrop", [this] { airDrop(); });
    row(QStringLiteral("Save to Pictures"), ShareSymbol::Kind::Download, "save", [this] { saveOnly(); });
    row(QStringLiteral("Instagram"), ShareSymbol::Kind::Camera, "instagram",
        [this] { share(Network::Instagram); });
    row(QStringLiteral("LinkedIn"), ShareSymbol::Kind::Briefcase, "linkedin",
        [this] { share(Network::LinkedIn); });
    row(QStringLiteral("Facebook"), ShareSymbol::Kind::People, "facebook",
        [this] { share(Network::Facebook); });
    row(QStringLiteral("X"), ShareSymbol::Kind::Bubble, "x", [this] { share(Network::X); });
    row(QStringLiteral("More\u2026"), ShareSymbol::Kind::ShareUp, "more", [this] { more(); });

    column->addSpacing(6);
    m_hint = panelLabel(this, "hint", 12.5, Palette::muted());
    m_hint->setWordWrap(true);
    // Reserving three lines keeps the label's height steady for sentences of up to three lines.
    m_hint->setMinimumHeight(QFontMetrics(m_hint->font()).lineSpacing() * 3);
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_hintFade = new QGraphicsOpacityEffect(m_hint);
    m_hint->setGraphicsEffect(m_hintFade);
    column->addWidget(m_hint);
    column->addStretch(1);
}

ShareView::~ShareView() = default;

QString ShareView::hint() const
{
    return m_hint->text();
}

void ShareView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The flag limits the export to the first show, not every hide and show.
    if (!m_exportStarted)
        startExport();
}

void ShareView::startExport()
{
    m_exportStarted = true;
    // PNG encoding of a 1080 x 1350 picture takes several frames: it runs on a worker and the result
    // comes back to the GUI thread, dropped if this view is gone by then.
    QPointer<ShareView> self(this);
    // The image and file name travel into the task by value, so the worker never reads this view;
    // only the QPointer goes with them.
    const QImage card = m_card;
    const QString name = m_moment.fileName();
    QThreadPool::globalInstance()->start([self, card, name] {
        std::optional<ShareExport::Png> written = ShareExport::write(card, name);
        // Queued on the application object, the lambda runs on the GUI thread, where checking self
        // drops the result if the view was deleted meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, written = std::move(written)] {
                if (!self)
                    return;
                self->m_export = written;
                // Emitted with false when write returned no value. m_export then stays empty and
                // every row keeps doing nothing.
                Q_EMIT self->exportFinished(written.has_value());
            },
            Qt::QueuedConnection);
    });
}

void ShareView::say(const QString& text)
{
    m_hint->setText(PlatformWords::say(text));
    // The animation is parented to the label and deletes itself when it stops, so each sentence
    // leaves no lasting object behind.
    auto* fade = new QPropertyAnimation(m_hintFade, "opacity", m_hint);
    fade->setDuration(200);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ShareView::airDrop()
{
    if (!m_export)
        return;
    QPointer<ShareView> self(this);
    // The callback can outlive this view, hence the QPointer. A successful send says nothing; only
    // a failure sets the hint.
    m_desktop.sendToPhone(m_export->path, [self](bool sent) {
        if (self && !sent)
            self->say(QStringLiteral("AirDrop isn't available on this Mac."));
    });
}

void ShareView::saveOnly()
{
    if (!m_export)
        return;
    // save yields the path of the copy, or nothing on failure, in which case only the failure
    // sentence is shown and nothing is revealed.
    const std::optional<QString> saved = ShareExport::save(m_export->path);
    if (!saved) {
        say(saveFailedSentence);
        return;
    }
    m_desktop.reveal(*saved);
    say(savedSentence);
}

void ShareView::share(Network network)
{
    if (!m_export)
        return;
    // A default Pages supplies the Instagram, LinkedIn and Facebook addresses; the X page is built
    // from the product site instead.
    const ShareDesktop::Pages pages;
    switch (network) {
    case Network::Instagram: {
        const std::optional<QString> saved = ShareExport::save(m_export->path);
        if (!saved) {
            say(saveFailedSentence);
            return;
        }
        m_desktop.reveal(*saved);
        m_desktop.openPage(pages.instagram);
        say(QStringLiteral(
            "Saved to Pictures \u203a Vostrelo. On Instagram choose Create, then drag the card in. "
            "For Stories, AirDrop it to your iPhone."));
        return;
    }
    case Network::LinkedIn:
        // The clipboard cases copy the PNG bytes, not the path, before opening the page, so the
        // card can be pasted once it loads.
        ShareExport::copy(m_export->data);
        m_desktop.openPage(pages.linkedin);
        say(QStringLiteral("Card copied. Click Start a post on LinkedIn and paste with \u2318V."));
        return;
    case Network::Facebook:
        ShareExport::copy(m_export->data);
        m_desktop.openPage(pages.facebook);
        say(QStringLiteral("Card copied. Click What's on your mind? on Facebook and paste with \u2318V."));
        return;
    case Network::X:
        ShareExport::copy(m_export->data);
        m_desktop.openPage(ShareDesktop::xPost(productSite()));
        say(QStringLiteral("Card copied. Paste it into the post with \u2318V."));
        return;
    }
}

void ShareView::more()
{
    if (!m_export)
        return;
    m_desktop.openWith(m_export->path);
}
