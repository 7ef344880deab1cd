/*
 * Checks that a statement throws a given type with an exact message, by comparing what() in an
 * inner handler and passing the same exception on to EXPECT_THROW.
 */
#pragma once
// EXPECT_THROW that also checks the error's message, word for word.
#include <string>

#include <gtest/gtest.h>

// The rethrow lets the outer EXPECT_THROW see the exception; one of another type skips the handler
// and fails there.
#define EXPECT_THROW_MSG(statement, exception_type, expected_message)                 \
    EXPECT_THROW(                                                                    \
        {                                                                            \
            try {                                                                    \
                statement;                                                           \
            } catch (const exception_type& thrown_error) {                           \
                EXPECT_EQ(std::string(thrown_error.what()), (expected_message));     \
                throw;                                                               \
            }                                                                        \
        },                                                                           \
        exception_type)
