#pragma once

#include <QWidget>

class Feed;
class MenuPill;
class QLabel;
class SymbolView;

// The offer of 15 more minutes once the synced day is past its curfew or over its limit, or how
// long the running pass lasts; a refused request's reason below it. Hidden otherwise.
class NightPassRow final : public QWidget {
    Q_OBJECT
public:
    explicit NightPassRow(Feed& feed, QWidget* parent = nullptr);

private:
    void refresh();

    Feed& m_feed;
    SymbolView* m_symbol;
    QLabel* m_text;
    MenuPill* m_pill;
    QLabel* m_problem;
};
