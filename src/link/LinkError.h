#pragma once

#include <QString>

#include <exception>

// Every failure of the phone link, each with the one sentence users see.
class LinkError : public std::exception {
public:
    // In declaration order; the order is part of the contract with the phone.
    enum class Kind {
        Code,
        Storage,
        Frame,
    };

    static LinkError code() { return LinkError(Kind::Code); }
    static LinkError storage() { return LinkError(Kind::Storage); }
    static LinkError frame() { return LinkError(Kind::Frame); }

    Kind kind() const { return m_kind; }
    // The sentence shown to the user.
    QString description() const;
    const char* what() const noexcept override;

    friend bool operator==(const LinkError& a, const LinkError& b) { return a.m_kind == b.m_kind; }

private:
    explicit LinkError(Kind kind)
        : m_kind(kind)
    {}

    Kind m_kind;
};
