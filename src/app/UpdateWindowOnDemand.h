#pragma once

#include <QObject>

#include <memory>

class Browser;
class UpdateWindow;
class Updates;

// The update window, built the first time the updater asks for it (a check the user started, an
// update they opened) and kept from then on. Most runs never show it, and built at start-up it
// would hold its picture of Zibb and its fonts all day.
class UpdateWindowOnDemand final : public QObject {
    Q_OBJECT
public:
    UpdateWindowOnDemand(Updates& updates, Browser& browser, QObject* parent = nullptr);
    ~UpdateWindowOnDemand() override;

    // The window once it was asked for, else null.
    UpdateWindow* window() const { return m_window.get(); }

private:
    Updates& m_updates;
    Browser& m_browser;
    std::unique_ptr<UpdateWindow> m_window;
};
