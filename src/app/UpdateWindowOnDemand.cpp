#include "UpdateWindowOnDemand.h"

#include "updates/Updates.h"
#include "updates/view/UpdateWindow.h"

UpdateWindowOnDemand::UpdateWindowOnDemand(Updates& updates, Browser& browser, QObject* parent)
    : QObject(parent)
    , m_updates(updates)
    , m_browser(browser)
{
    connect(&m_updates, &Updates::windowRequested, this, [this] {
        if (m_window)
            return;
        m_window = std::make_unique<UpdateWindow>(m_updates, m_browser);
        // The window answers requests from now on; this one came before it existed, so it is made
        // once more for the window, on the next turn of the loop.
        QMetaObject::invokeMethod(&m_updates, &Updates::windowRequested, Qt::QueuedConnection);
    });
}

UpdateWindowOnDemand::~UpdateWindowOnDemand() = default;
