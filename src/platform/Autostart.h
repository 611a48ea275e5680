#pragma once

#include <QString>

#include <optional>

// "Start at login": an XDG autostart entry for this program in the user's configuration folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart), which every freedesktop session starts.
class Autostart {
public:
    static const QString fileName;

    // `exec` is the program the session starts; `configHome` the configuration folder.
    Autostart(QString exec, QString configHome);
    // This program, in this user's configuration folder.
    static Autostart forThisUser(const QString& exec);

    QString entryPath() const;
    // True while an entry exists and the session has not been told to skip it (a desktop's
    // settings may keep the file and mark it hidden or disabled).
    bool enabled() const;
    // Writes or removes the entry. Answers a sentence for the user when that fails.
    std::optional<QString> setEnabled(bool on) const;

    // The entry's text. Empty when `exec` cannot be written into an entry.
    static QByteArray entry(const QString& exec);

private:
    QString m_exec;
    QString m_configHome;
};
