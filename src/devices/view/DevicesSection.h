#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class Clock;
class DevicesModel;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The panel's collapsible "Connected IDEs" block: one button per tool that can be connected, the
// hint to restart what was just connected, the account's devices with a two-click removal, and the
// last problem. Every opening asks the model for fresh data.
class DevicesSection final : public QWidget {
    Q_OBJECT
public:
    // `clock` dates the devices' last-seen lines.
    DevicesSection(DevicesModel& devices, Clock& clock, bool open, QWidget* parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

Q_SIGNALS:
    void openChanged(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    void confirm(std::optional<QString> id);
    void orderTabs();

    DevicesModel& m_devices;
    Clock& m_clock;
    bool m_open;
    // The device whose removal waits for its second click; lost whenever the content hides.
    std::optional<QString> m_confirming;

    QToolButton* m_header;
    QLabel* m_summary;
    QLabel* m_chevron;
    QWidget* m_body;
    QList<QWidget*> m_tools;
    QLabel* m_restart;
    QLabel* m_updated;
    QLabel* m_heading;
    QWidget* m_rowsBox;
    QVBoxLayout* m_rows;
    QList<QWidget*> m_deviceRows;
    // What the rows show, one entry per row, to rebuild them only when it changes.
    QStringList m_rowKeys;
    QLabel* m_problem;
};
