/*
 * Lets gtest print an AccountError, with the seconds for rate limits.
 */
#pragma once

#include "account/AccountError.h"

#include <ostream>

inline void PrintTo(const AccountError& e, std::ostream* os)
{
    *os << e.what();
    if (e.kind() == AccountError::Kind::RateLimited)
        *os << '(' << e.seconds() << ')';
}
