#pragma once

#include <QList>
#include <QWidget>

class DevicesModel;
class QLabel;
class QVBoxLayout;

// The notice above the settings for tools on this computer whose key reports to another account,
// each with a one-click reconnect, and the good news after a connection. Hidden while it has
// nothing to say.
class MismatchCard final : public QWidget {
    Q_OBJECT
public:
    explicit MismatchCard(DevicesModel& devices, QWidget* parent = nullptr);

private:
    void refresh();

    DevicesModel& m_devices;
    QWidget* m_connected;
    QLabel* m_connectedText;
    QVBoxLayout* m_cards;
    // The clients the cards were built for, in order.
    QStringList m_clients;
    QList<QWidget*> m_cardWidgets;
};
