#pragma once

#include <QWidget>

class MenuPill;
class SettingsRow;
class UpdateState;

// The last settings row: the program's version, or the version of an update that is waiting, and
// the pill that asks the updater to check now ("Check for updates", or "Update" while one waits).
// The pill is off while the updater cannot start a check.
class UpdateRow final : public QWidget {
    Q_OBJECT
public:
    static const QString checkText;
    static const QString updateText;

    // `updates` outlives the row.
    explicit UpdateRow(UpdateState& updates, QWidget* parent = nullptr);

    // "Vostrelo 1.2.0", or "Vostrelo 1.3.0 is ready" while `ready` holds 1.3.0.
    static QString titleFor(const UpdateState& updates);

private:
    void refresh();

    UpdateState& m_updates;
    SettingsRow* m_row;
    MenuPill* m_check;
};
