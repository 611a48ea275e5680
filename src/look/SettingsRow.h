#pragma once

#include "look/Symbol.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;

// One row of the panel's settings list: the symbol in a 20-point column, the title, flexible space,
// then the row's control (a switch, a pill); 8 points between the parts. A short note can sit under
// the title when the row has to say why its control does not work right now.
class SettingsRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int symbolColumn = 20;
    static constexpr int symbolSize = 16;
    static constexpr int spacing = 8;
    static constexpr double typeSize = 13;
    static constexpr double noteTypeSize = 11;
    // As tall as a pill, so rows with a switch and rows with a pill keep one rhythm.
    static constexpr int minimumHeight = 28;

    // Takes `trailing` into the row (it may be null: a row with nothing to act on).
    SettingsRow(Symbol::Kind symbol, const QString& title, QWidget* trailing, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);

    // Empty hides the note.
    QString note() const;
    void setNote(const QString& note);

    QWidget* trailing() const { return m_trailing; }

private:
    QLabel* m_title;
    QLabel* m_note;
    QWidget* m_trailing;
};

// A settings row that is one button as a whole (a link out of the panel): the symbol, the title and
// a small trailing symbol. Focusable with Tab, with a visible ring while focused from the keyboard;
// Space, Enter and Return press it; its accessible name is its title.
class SettingsButtonRow final : public QAbstractButton {
    Q_OBJECT
public:
    SettingsButtonRow(Symbol::Kind symbol, const QString& title, Symbol::Kind trailing,
                      QWidget* parent = nullptr);

    Symbol::Kind symbol() const { return m_symbol; }
    Symbol::Kind trailingSymbol() const { return m_trailing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    Symbol::Kind m_symbol;
    Symbol::Kind m_trailing;
};
